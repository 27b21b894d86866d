"""GNU Radio blocks of the ternwick models: one block per model of the model libraries.

    from gnuradio import ternwick
    detector = ternwick.pskdem(M=8)            # complex symbols in, byte labels out
    fm = ternwick.fmdem(SEN=1, samp_rate=48e3)  # complex signal in, float Hz out

Each block is a model_block (the compiled block) running its model through the model library
installed beside this module's library; library="PATH" runs another file of the interface.
model_block(name, parameters, library, samp_rate, carriers) runs any model of any library,
one the library does not describe too, with streams by its ports' kinds.
"""

from .ternwick_python import describe_blocks, model_block  # noqa: F401
from ._models import *  # noqa: F401,F403
from ._models import __all__ as _model_blocks

# The names of the per-model blocks, in the libraries' order.
model_names = tuple(_model_blocks)

__all__ = ["model_block", "describe_blocks", "model_names"] + _model_blocks
