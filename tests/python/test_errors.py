"""Bad input to the Python front end gives clear exceptions and never takes the interpreter down."""

import ctypes.util
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

import ternwick


def test_a_library_that_cannot_be_loaded_raises(tmp_path):
    not_a_library = tmp_path / "libternwick.so"
    not_a_library.write_text("not an ELF file")
    cases = [
        (str(tmp_path / "missing.so"), "missing.so"),
        (str(not_a_library), "libternwick.so"),
        # Loads, but lacks the exports.
        (ctypes.util.find_library("m"), "no export"),
    ]
    for path, text in cases:
        with pytest.raises(ternwick.LibraryError, match=text):
            ternwick.Library(path)


def test_the_environment_names_the_library_and_the_bridge(monkeypatch, tmp_path):
    monkeypatch.setenv("TERNWICK_LIBRARY", str(tmp_path / "nowhere.so"))
    with pytest.raises(ternwick.LibraryError, match="nowhere.so"):
        ternwick.Library()
    monkeypatch.delenv("TERNWICK_LIBRARY")
    elsewhere = str(tmp_path / "elsewhere" / "libternwick.so")
    # The bridge's variable, and its earlier name when the new one is not set.
    monkeypatch.setenv("TERNWICK_BRIDGE_LIBRARY", str(tmp_path / "nobridge.so"))
    with pytest.raises(ternwick.LibraryError, match="ternwick bridge.*nobridge.so.*build it with"):
        ternwick.Library(elsewhere)
    monkeypatch.delenv("TERNWICK_BRIDGE_LIBRARY")
    monkeypatch.setenv("TERNWICK_HOST_LIBRARY", str(tmp_path / "oldname.so"))
    with pytest.raises(ternwick.LibraryError, match="ternwick bridge.*oldname.so"):
        ternwick.Library(elsewhere)


def test_an_unknown_model_raises_with_the_known_names(lib):
    with pytest.raises(ternwick.UnknownModelError, match="nosuch.*models: amdem"):
        lib.model("nosuch")
    with pytest.raises(TypeError):
        lib.model(7)
    with pytest.raises(ValueError, match="NUL"):
        lib.model("amdem\0x")


def test_model_names_ignore_case(lib):
    assert lib.model("AmDem").inputs == ("complex",)


def test_an_unknown_parameter_raises_with_model_name_and_range(lib):
    with pytest.raises(ternwick.ParameterError) as e:
        lib.model("amdem", sen=2)
    assert (e.value.model, e.value.name, e.value.range_text) == ("amdem", "sen", "")
    assert "did you mean 'SEN'" in str(e.value)
    with pytest.raises(ternwick.ParameterError, match="no parameter 'SENS'"):
        lib.model("amdem").set(SENS=1)


def test_a_value_out_of_range_warns_with_the_range_and_is_used(lib):
    with pytest.warns(ternwick.RangeWarning, match=r"TYPE = 2\.9 lies outside \[1,2\]"):
        m = lib.model("amdem", TYPE=2.9)
    assert m.run(np.array([5 + 7j])).tolist() == [7 + 0j]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        m.set(TYPE=1.5)  # in range: no warning


@pytest.mark.parametrize("value", [1j, "2", None, [1]])
def test_a_parameter_value_that_is_no_real_number_raises(lib, value):
    with pytest.raises(TypeError):
        lib.model("amdem").set(SEN=value)


def test_range_texts(lib):
    m = lib.model("amdem")
    assert m.range("PHAS") == "[-180,180)"
    assert m.range("phas") == ""


BAD_RUNS = [
    # what, model, arguments, exception, message
    ("too few arrays", "amdem", [], TypeError, "takes 1 input arrays"),
    ("too many arrays", "amdem", [[1j], [1j]], TypeError, "takes 1 input arrays"),
    ("real into complex", "amdem", [np.ones(3)], TypeError, "needs a complex array"),
    ("text", "amdem", [np.array(["a"])], TypeError, "needs a complex array"),
    ("two dimensions", "amdem", [np.ones((2, 2), complex)], ValueError, "one-dimensional"),
    ("a scalar", "amdem", [1j], ValueError, "one-dimensional"),
]


@pytest.mark.parametrize("what, name, args, error, text", BAD_RUNS, ids=[c[0] for c in BAD_RUNS])
def test_bad_arrays_raise(lib, what, name, args, error, text):
    with pytest.raises(error, match=text):
        lib.model(name).run(*args)


def test_bad_arrays_for_real_ports_raise(lib, need):
    need("pskdem")
    m = lib.model("pskdem")
    with pytest.raises(TypeError, match="input 1 .*needs a real array"):
        m.run(np.ones(2), np.ones(2, complex))
    with pytest.raises(ValueError, match="differ in length"):
        m.run(np.ones(2), np.ones(3))


def test_a_huge_declared_output_count_is_refused(lib, need):
    need("qamdem")
    m = lib.model("qamdem", M=16)
    m.reset()
    m.set(M_NUM_BITS=2**30)
    with pytest.raises(ValueError, match="1073741824 output values per input"):
        m.run(np.ones(4), np.ones(4))


def test_closed_objects_raise(lib):
    m = lib.model("amdem")
    m.close()
    with pytest.raises(ternwick.TernwickError, match="closed"):
        m.run(np.ones(1, complex))
    own = ternwick.Library(lib.path)
    kept = own.model("amdem")
    own.close()
    with pytest.raises(ternwick.TernwickError, match="closed"):
        kept.range("SEN")
    with pytest.raises(ternwick.TernwickError, match="closed"):
        own.models()


def test_non_finite_inputs_pass_without_harm(lib):
    z = np.array([complex(np.nan, 1), complex(np.inf, 0), 1e308 + 1e308j])
    y = lib.model("amdem").run(z)
    assert np.isnan(y[0].real) and y[1].real == np.inf and y[2].real == 1e308


def test_a_library_serving_a_null_hook_is_refused_at_load():
    # In a child process: before the host checked its hooks, this took the interpreter down.
    path = os.environ["TERNWICK_TEST_NULL_HOOK_LIBRARY"]
    script = (
        "import sys, ternwick\n"
        "try:\n"
        "    ternwick.Library(sys.argv[1]).model('flood').reset()\n"
        "except ternwick.LibraryError as e:\n"
        "    print(e)\n"
    )
    done = subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == f"{path}: library serves no hook 19"


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the address sanitizer's allocator aborts where an allocation would fail",
)
def test_a_host_out_of_memory_in_a_callback_raises_memory_error():
    # A model that writes 2^26 values in one step, in a child whose address space ends 256 MiB
    # past what it has mapped: the host's record of writes cannot grow.
    script = (
        "import resource, sys\n"
        "import numpy as np, ternwick\n"
        "m = ternwick.Library(sys.argv[1]).model('flood', N=2**26)\n"
        "with open('/proc/self/statm') as f:\n"
        "    mapped = int(f.read().split()[0]) * resource.getpagesize()\n"
        "resource.setrlimit(resource.RLIMIT_AS, (mapped + (256 << 20), resource.RLIM_INFINITY))\n"
        "try:\n"
        "    print('answer', m.run(np.ones(1)))\n"
        "except MemoryError as e:\n"
        "    print('MemoryError:', e)\n"
        "    print('after', m.run(np.ones(0)).tolist())\n"  # the model is still usable
    )
    path = os.environ["TERNWICK_TEST_FLOOD_LIBRARY"]
    done = subprocess.run([sys.executable, "-c", script, path], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == ["MemoryError: flood: run failed: out of memory", "after []"]


def test_a_library_claiming_two_billion_models_is_refused_at_once():
    # The host reads the names once, at load, and refuses a count beyond its cap there.
    path = os.environ["TERNWICK_TEST_MANY_MODELS_LIBRARY"]
    with pytest.raises(ternwick.LibraryError,
                       match="lists 2147483647 models; this host takes 0 to 65536"):
        ternwick.Library(path)
