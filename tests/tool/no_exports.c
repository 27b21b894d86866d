/* A loadable library that is not a model library: it has none of the expected exports. */
int tool_test_not_a_model_library(void) { return 0; }
