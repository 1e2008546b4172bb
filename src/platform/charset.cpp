#include "platform/charset.h"

#include <langinfo.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/sysop_report.h"

namespace {

struct Charset {
    bool utf8 = false;
    bool set = false;  // by KISTRON_CHARSET
};

bool locale_speaks_utf8() {
    // The program itself runs in the C locale; the user's is looked at only
    // for its character set.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    char saved[64] = "C";
    if (old != nullptr) std::snprintf(saved, sizeof saved, "%s", old);
    std::setlocale(LC_CTYPE, "");
    bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, saved);
    return utf8;
}

Charset decide() {
    Charset c;
    const char* value = std::getenv("KISTRON_CHARSET");
    if (value != nullptr && *value != '\0') {
        // utf8, UTF-8, cp437, CP437 ...: case and a hyphen do not matter.
        std::string name;
        for (const char* p = value; *p != '\0' && name.size() <= 8; ++p)
            if (*p != '-') name += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        if (name == "utf8" || name == "cp437") {
            c.set = true;
            c.utf8 = name == "utf8";
            return c;
        }
        report_to_sysop("KISTRON_CHARSET=%.40s is neither cp437 nor utf8; the locale decides",
                        value);
    }
    c.utf8 = locale_speaks_utf8();
    return c;
}

const Charset& charset() {
    static std::once_flag once;
    static Charset c;
    std::call_once(once, [] { c = decide(); });
    return c;
}

}  // namespace

bool console_speaks_utf8() { return charset().utf8; }

bool console_charset_set() { return charset().set; }
