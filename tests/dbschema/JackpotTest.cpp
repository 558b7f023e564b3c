#include "SchemaTest.h"
