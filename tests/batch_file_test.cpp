#include "tests/tool_fixtures.hpp"
