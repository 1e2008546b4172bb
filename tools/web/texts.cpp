#include "texts.h"

#include <cstdio>

#include "messages/catalogue_file.h"
#include "messages/message_numbers.h"
#include "messages/messages.h"
#include "platform/cp437.h"

namespace {

// A WebSocket close frame has room for this much of a reason.
constexpr std::size_t kMaxCloseReason = 123;

}  // namespace

void load_web_texts(const std::string& dir) { load_door_message_file("kistron-web", dir); }

std::string terminal_text(uint16_t number) { return get_message(number); }

std::string close_reason(const std::string& cp437_text) {
    std::string out;
    for (unsigned char c : cp437_text) {
        char bytes[4];
        auto n = static_cast<std::size_t>(cp437::to_utf8(c, bytes));
        if (out.size() + n > kMaxCloseReason) break;
        out.append(bytes, n);
    }
    return out;
}

std::string page_texts_json() {
    // The yes and no buttons' first letters are the touch keys of the
    // question boxes.
    const uint16_t numbers[] = {kMsgYes,          kMsgNo,           kMsgWebKeys,
                                kMsgWebConnecting, kMsgWebConnected, kMsgWebDisconnected,
                                kMsgWebKeyboard,  kMsgWebEnter};
    std::string json = "{";
    for (uint16_t number : numbers) {
        if (json.size() > 1) json += ",";
        json += '"';  // appended, not summed: GCC 12's -Wrestrict errs on the sum
        json += std::to_string(number);
        json += "\":\"";
        // The checked texts hold no control characters; quotes and
        // backslashes are all that need escaping.
        for (char c : cp437::text_to_utf8(get_message(number))) {
            if (c == '"' || c == '\\') json += '\\';
            json += c;
        }
        json += "\"";
    }
    return json + "}";
}

int serve_page_texts(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    switch (reason) {
    case LWS_CALLBACK_HTTP: {
        std::string body = page_texts_json();
        unsigned char head[LWS_PRE + 512];
        unsigned char* at = head + LWS_PRE;
        unsigned char* end = head + sizeof head - 1;
        if (lws_add_http_common_headers(wsi, HTTP_STATUS_OK, "application/json; charset=utf-8",
                                        body.size(), &at, end) ||
            lws_add_http_header_by_token(wsi, WSI_TOKEN_HTTP_CACHE_CONTROL,
                                         reinterpret_cast<const unsigned char*>("no-cache"), 8, &at,
                                         end) ||
            lws_finalize_write_http_header(wsi, head + LWS_PRE, &at, end))
            return 1;
        lws_callback_on_writable(wsi);
        return 0;
    }
    case LWS_CALLBACK_HTTP_WRITEABLE: {
        std::string frame(LWS_PRE, '\0');
        frame += page_texts_json();
        size_t n = frame.size() - LWS_PRE;
        if (lws_write(wsi, reinterpret_cast<unsigned char*>(frame.data()) + LWS_PRE, n,
                      LWS_WRITE_HTTP_FINAL) < static_cast<int>(n))
            return 1;
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    default:
        return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}
