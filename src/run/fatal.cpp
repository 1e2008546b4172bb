#include "run/fatal.h"

#include <cstdio>
#include <cstring>

#include "messages/messages.h"
#include "platform/console.h"
#include "platform/exit_codes.h"
#include "platform/process.h"
#include "platform/sysop_report.h"
#include "run/run_end.h"

namespace {

// The banner of the error screen: four lines, two empty lines after the
// second and one after the fourth.
constexpr int kBannerLines = 4;

struct FatalState {
    bool entered = false;
    ErrorScreenStart start_screen = nullptr;
};

// Constant-initialised, so the output path can hand its step in during
// static initialisation.
constinit FatalState fatal;

}  // namespace

void set_error_screen_start(ErrorScreenStart start) { fatal.start_screen = start; }

void fatal_refusal(const char* what, int error, int16_t number) {
    report_to_sysop("cannot start %s: %s", what, std::strerror(error));
    fatal_exit(number);
}

void fatal_exit(int16_t number) {
    // A lost carrier reaches here from put_char; the clear of the screen passes
    // through put_char again and must not come back.
    if (fatal.entered) end_process(number);
    // An end that began first (the reader's hang-up, a signal) decides: its
    // code, and no error screen.
    if (!claim_end(number)) serve_requested_end();
    fatal.entered = true;
    keep_work();
    if (fatal.start_screen) fatal.start_screen();

    for (int k = 0; k < kBannerLines; ++k) {
        console_print(get_message(static_cast<MessageNumber>(kMsgErrorBanner + k)));
        console_print(k == 1 ? "\n\n\n" : "\n");
    }
    console_print("\n");
    console_print(get_message(kMsgErrorHeading));
    console_print("\n\n");
    // Numbers 1 to 7 have a text of their own, the unsaved list two lines.
    if (number >= kExitLineLost && number <= kExitHighscoresUnsaved) {
        console_print(get_message(static_cast<MessageNumber>(kMsgInternalError + number)));
        console_print("\n");
        if (number == kExitHighscoresUnsaved) {
            console_print(get_message(kMsgCouldNotBeSaved));
            console_print("\n");
        }
    } else {
        char line[1100];
        std::snprintf(line, sizeof line, "%s %i", get_message(kMsgInternalError), number);
        console_print(line);
    }
    console_print("\n");
    console_print(get_message(kMsgUsage));
    console_print("\n");
    console_print("\n");
    end_process(number);
}
