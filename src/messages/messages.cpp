#include "messages/messages.h"

#include <cstdio>
#include <cstring>

#include "messages/catalogue.h"
#include "platform/message_file.h"

namespace {

struct MessageState {
    char buffer[kMessageBufferSize];
    MessageFile file = built_in_catalogue();
};

MessageState messages;

}  // namespace

void use_message_file(const MessageFile& file) { messages.file = file; }

char* get_message(uint16_t number) {
    std::size_t length = 0;
    int error = retrieve_message(messages.file, "KISTRON.MSG", number, messages.buffer,
                                 sizeof messages.buffer - 1, &length);
    if (error != 0)
        std::snprintf(messages.buffer, sizeof messages.buffer, "** Err: %d on Msg: %d **", error,
                      static_cast<int>(number));
    else
        messages.buffer[length] = 0;
    return messages.buffer;
}

void fit_text(char* field, const char* text, uint16_t width, int16_t mode) {
    std::size_t length = std::strlen(text);
    if (length >= width) {
        std::memcpy(field, text, width);
        field[width] = 0;
        return;
    }
    std::memset(field, ' ', width);
    field[width] = 0;
    std::size_t offset = 0;
    if (mode == 1) offset = width - length;
    if (mode == 2) offset = (width - length) / 2;
    std::memcpy(field + offset, text, length);
}
