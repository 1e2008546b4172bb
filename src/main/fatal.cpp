#include "main/fatal.h"

#include <cstdio>

#include "messages/messages.h"
#include "platform/console.h"
#include "platform/process.h"
#include "terminal/output.h"

namespace {

// The banner of the error screen.
constexpr const char* kBanner[] = {
    "KISTRON - Kisten schieben in der Mailbox",
    "Ein Tuer-Spiel fuer einen Anrufer oder die lokale Konsole",
    "",
    "",
    "Dieses Spiel wurde wegen eines Fehlers beendet.",
    "Bitte melde dem Sysop, was hier steht.",
    "",
};

bool entered = false;

}  // namespace

void fatal_exit(int16_t number) {
    // A lost carrier reaches here from put_char; the clear below passes
    // through put_char again and must not come back.
    if (entered) end_process(number);
    entered = true;
    begin_final_output();
    clear_screen();

    for (const char* line : kBanner) {
        console_print(line);
        console_print("\n");
    }
    console_print("FEHLER:\n\n");
    if (number >= 1 && number <= 7) {
        console_print(get_message(static_cast<uint16_t>(80 + number)));
        console_print("\n");
        if (number == 7) {
            console_print(get_message(88));
            console_print("\n");
        }
    } else {
        char line[1100];
        std::snprintf(line, sizeof line, "%s %i", get_message(80), number);
        console_print(line);
    }
    console_print("\nKISTRON [-pHandle] [-nVorname Nachname] [-rRestzeit]\n");
    console_print("\n");
    end_process(number);
}
