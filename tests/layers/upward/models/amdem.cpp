#include "models/amdem.h"
#include "plugin/model_registry.h"
