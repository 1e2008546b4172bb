// What kistron-web and its page show a visitor, in the door's language:
// the texts of the message file in the door directory, read once at start,
// or the built-in German ones.
#pragma once

#include <libwebsockets.h>

#include <cstdint>
#include <string>

// Reads "kistron.msg" in `dir`; a file that is there but unsound gets one
// line on standard error, and the built-in texts are used.
void load_web_texts(const std::string& dir);

// Message `number` in code page 437, for the visitor's terminal.
std::string terminal_text(uint16_t number);
// A line in UTF-8 for a WebSocket's close, cut at a character to the 123
// bytes a close reason may have.
std::string close_reason(const std::string& cp437_text);
// The page's own texts as a JSON object from number to UTF-8 text, which
// the page fetches as texts.json.
std::string page_texts_json();

// The lws protocol that answers the request for texts.json (the mount
// kTextsMount in front of the page's files).
int serve_page_texts(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
inline constexpr char kTextsPath[] = "/texts.json";
inline constexpr char kTextsProtocol[] = "kistron-texts";
