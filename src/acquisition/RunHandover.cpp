/*
 * Writes a run handover as one line of text and reads it back: one digit per station, a blank, the
 * start and the lapse each followed by a blank, then the rest of the text as the name. Parsing
 * refuses any text that strays from that shape.
 */
#include "acquisition/RunHandover.h"

#include <charconv>

namespace vondrel {

std::string FormatRunHandover(const RunHandover& h) {
    std::string text;
    for (bool s : h.stations) text += s ? '1' : '0';
    return text + " " + std::to_string(h.start_ms) + " " + std::to_string(h.lapse_minutes) + " " + h.name;
}

std::optional<RunHandover> ParseRunHandover(const std::string& text) {
    RunHandover h;
    // The digits and their blank must be there before any character is indexed, so a short text is
    // refused first.
    if (text.size() < kStations + 1 || text[kStations] != ' ') return std::nullopt;
    bool any = false;
    for (int k = 0; k < kStations; ++k) {
        const char c = text[static_cast<size_t>(k)];
        if (c != '0' && c != '1') return std::nullopt;
        h.stations[static_cast<size_t>(k)] = c == '1';
        any = any || c == '1';
    }
    const char* p = text.data() + kStations + 1;
    const char* end = text.data() + text.size();
    auto number = [&](auto& out) {
        const auto r = std::from_chars(p, end, out);
        // A number must be followed by a blank; a number ending the text leaves no name. With four
        // stations, "1000 5 30 A" gives start 5, lapse 30 and name "A".
        if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ') return false;
        p = r.ptr + 1;
        return true;
    };
    if (!number(h.start_ms) || !number(h.lapse_minutes)) return std::nullopt;
    h.name.assign(p, end);
    // A line break in the name is refused so the text stays one line.
    if (!any || h.lapse_minutes < 1 || h.name.empty() || h.name.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    return h;
}

}  // namespace vondrel
