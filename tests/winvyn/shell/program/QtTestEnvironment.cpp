// The application object of the forms' tests serves this binary too.
#include "tests/platform/forms/QtTestEnvironment.cpp"
