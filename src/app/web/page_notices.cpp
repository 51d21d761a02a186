// The browser's end of the program's notices (only in the browser build).
#include "app/web/page_notices.h"

#include <emscripten.h>

namespace app::web {

namespace {

// The page's hook is Module.onNotice(kind, text) (src/app/web/shell.html);
// a page without one shows no notices.
EM_JS(void, nb_page_notice, (const char* kind, const char* text), {
    if (typeof Module["onNotice"] === "function") Module["onNotice"](UTF8ToString(kind), UTF8ToString(text));
});

}  // namespace

const char* NoticeKindName(logging::NoticeKind kind) {
    switch (kind) {
    case logging::NoticeKind::ArchiveUnreadable: return "archive";
    case logging::NoticeKind::MemberUnreadable: break;
    }
    return "member";
}

void ShowOnPage(logging::NoticeKind kind, const char* text) { nb_page_notice(NoticeKindName(kind), text); }

}  // namespace app::web
