// The league's packet reader on any bytes a mailer might deliver: it never
// fails silently, and what it accepts is exactly what the writer makes of
// the packet it read, so one packet has one spelling (and one signature).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "league/packet.h"
#include "league/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = league::start_crypto();
    if (!started) return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    league::Packet packet;
    std::string why;
    league::is_packet_file_name(bytes.substr(0, 64));
    if (!league::read_packet(bytes, &packet, &why)) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    std::string body = league::packet_body(packet);
    if (body != packet.signed_part) __builtin_trap();
    if (league::packet_text(body, packet.signature) != bytes) __builtin_trap();
    static const std::string key(league::kPublicKeyBytes, '\x42');
    league::verify(packet.signed_part, packet.signature, key);
    return 0;
}
