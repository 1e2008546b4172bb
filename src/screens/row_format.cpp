#include "screens/row_format.h"

#include <vector>

#include "messages/messages.h"

std::string fitted_message(uint16_t number, uint16_t width, int16_t mode) {
    std::vector<char> field(width + 1u);
    fit_text(field.data(), get_message(number), width, mode);
    return field.data();
}

std::string shown_name(const char* name) {
    std::string shown(name);
    for (char& c : shown) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127) c = kNameStandIn;
    }
    return shown;
}
