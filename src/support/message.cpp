// The message helpers are inline; this unit keeps the support library
// non-empty while its other units are written.
#include "support/message.h"
