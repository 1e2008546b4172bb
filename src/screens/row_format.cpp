#include "screens/row_format.h"

#include <vector>

#include "messages/messages.h"

std::string fitted_message(uint16_t number, uint16_t width, int16_t mode) {
    std::vector<char> field(width + 1u);
    fit_text(field.data(), get_message(number), width, mode);
    return field.data();
}
