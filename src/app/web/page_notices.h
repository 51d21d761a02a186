// The page's notices: the program hands the page each notice it gives
// (logging::Notice) as a kind and a text, and the page words and shows it.
// The page never reads the log for them.
#pragma once

#include "log/log.h"

namespace app::web {

// The kind's name as the page's notice hook receives it: "archive" for the
// archive as a whole, "member" for one member of it.
const char* NoticeKindName(logging::NoticeKind kind);

// A logging::NoticeSink that calls the page's hook (Module.onNotice).
void ShowOnPage(logging::NoticeKind kind, const char* text);

}  // namespace app::web
