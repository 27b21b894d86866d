"""A BER flowgraph: gr-digital's constellation modulator and channels.channel_model feed the
same received symbols to a ternwick detector and to gr-digital's constellation_decoder_cb. The
two agree on every symbol once the label maps are accounted for (each point's GNU Radio index
against the ternwick label of the same point), and their symbol error rate against what was
sent shows the chain is aligned and noisy."""

import numpy as np
import pytest
from conftest import as_labels, label_map
from gnuradio import blocks, channels, digital, filter, gr, ternwick

SEED = 11
SPS = 4
EXCESS_BW = 0.35
# From the modulator's first sample to the first symbol's centre after the matched filter.
DELAY = 107
TRANSIENT = 12  # symbols the filters take to settle

CASES = [  # GNU Radio's constellation, the ternwick detector, scale onto its grid, noise voltage
    ("qpsk", digital.constellation_qpsk, lambda: ternwick.pskdem(M=4), 1.0, 2.0),
    ("8psk", digital.constellation_8psk, lambda: ternwick.pskdem(M=8), 1.0, 0.6),
    ("16qam", digital.constellation_16qam, lambda: ternwick.qamdem(M=16), np.sqrt(10.0), 0.45),
]


def run_chain(constellation, detector, scale, noise, data):
    tb = gr.top_block()
    source = blocks.vector_source_b(data.tolist(), False)
    modulator = digital.generic_mod(constellation, False, SPS, True, EXCESS_BW)
    channel = channels.channel_model(noise, 0.0, 1.0, [1.0], SEED)
    skip = blocks.skiphead(gr.sizeof_gr_complex, DELAY)
    matched = filter.fir_filter_ccf(
        SPS, filter.firdes.root_raised_cosine(1.0, SPS, 1.0, EXCESS_BW, 11 * SPS + 1))
    decoder = digital.constellation_decoder_cb(constellation.base())
    onto_grid = blocks.multiply_const_cc(scale)
    theirs, ours = blocks.vector_sink_b(), blocks.vector_sink_b()
    tb.connect(source, modulator, channel, skip, matched, decoder, theirs)
    tb.connect(matched, onto_grid, detector, ours)
    tb.run()
    return np.array(theirs.data()), as_labels(ours.data(), detector.interpolation())


@pytest.mark.parametrize("name,make_constellation,make_detector,scale,noise", CASES,
                         ids=[c[0] for c in CASES])
def test_detector_agrees_with_constellation_decoder(name, make_constellation, make_detector,
                                                    scale, noise):
    print(f"seed {SEED}")
    constellation = make_constellation()
    assert not constellation.apply_pre_diff_code()  # a symbol's bits index its point
    data = np.random.default_rng(SEED).integers(0, 256, 3000, dtype=np.uint8)
    theirs, ours = run_chain(constellation, make_detector(), scale, noise, data)
    ternwick_label = label_map(make_detector(), np.array(constellation.points()) * scale)

    n = min(len(theirs), len(ours))
    assert n > 0.99 * len(data) * 8 / constellation.bits_per_symbol() - 40
    disagree = np.flatnonzero(ternwick_label[theirs[:n]] != ours[:n])
    assert disagree.size == 0, f"{disagree.size} of {n} symbols differ, first at {disagree[:5]}"

    k = constellation.bits_per_symbol()
    sent = np.unpackbits(data)[:n * k].reshape(n, k) @ (1 << np.arange(k)[::-1])
    errors = np.mean(theirs[TRANSIENT:n] != sent[TRANSIENT:n])
    print(name, "symbol error rate", errors)
    assert 0.01 < errors < 0.2, f"symbol error rate {errors}"
