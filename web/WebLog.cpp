/*
 * Defines the logging category that the web server's messages go under.
 */
#include "web/WebLog.h"

Q_LOGGING_CATEGORY(lcWeb, "kastrel.web")
