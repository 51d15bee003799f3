// The content character set of this test binary is UTF-8.
#include "testsupport/utf8_content_environment.h"
