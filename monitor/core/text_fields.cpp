// Line and field reading for the settings files.
#include "monitor/core/text_fields.hpp"

#include "monitor/core/field_widths.hpp"

std::optional<std::string> read_settings_line(std::FILE* f) {
    std::string line;
    // An int, so that EOF stays distinct from a byte of value 0xFF.
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Characters past the limit are still read up to the line end, so the next call starts on
        // a new line and not in the tail of this one.
        if (line.size() < SETTINGS_LINE_MAX) line.push_back(static_cast<char>(c));
    }
    // A blank line has set `any` and comes back as an empty string; only a read that meets EOF at
    // once gives none.
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The fields are views into the text behind `line`, which must outlive them.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos <= line.size() && fields.size() < SETTINGS_FIELDS_MAX) {
        std::size_t end = line.find(':', pos);
        if (end == std::string_view::npos) end = line.size();
        if (end > pos) fields.push_back(line.substr(pos, end - pos));
        // After the last field this is size + 1, which ends the loop.
        pos = end + 1;
    }
    return fields;
}

std::vector<std::string_view> split_bracketed_fields(std::string_view line, std::size_t index) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos <= line.size() && fields.size() < SETTINGS_FIELDS_MAX) {
        // `index` counts the fields kept so far, so empty ones before it do not shift it.
        if (fields.size() == index && pos < line.size() && line[pos] == '[') {
            std::size_t close = line.find(']', pos + 1);
            // A "]" inside the field is passed over until one stands before ":" or at the end. In
            // "S:[::1]:6667" with index 1, `pos` is 2 and `close` 6: the field is "::1" and
            // reading goes on at 8. With no such "]", the text is split at its colons as usual.
            while (close != std::string_view::npos && close + 1 < line.size() && line[close + 1] != ':')
                close = line.find(']', close + 1);
            if (close != std::string_view::npos) {
                if (close > pos + 1) fields.push_back(line.substr(pos + 1, close - pos - 1));
                pos = close + 2;
                continue;
            }
        }
        std::size_t end = line.find(':', pos);
        if (end == std::string_view::npos) end = line.size();
        if (end > pos) fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return fields;
}

std::string bracketed_field(std::string_view mask) {
    if (mask.find(':') == std::string_view::npos) return std::string(mask);
    return "[" + std::string(mask) + "]";
}

std::string bounded(std::string_view text, std::size_t n) { return std::string(text.substr(0, n)); }

void split_user_host(std::string_view mask, std::string& user, std::string& host) {
    const std::size_t at = mask.find('@');
    std::string_view h = mask;
    if (at == std::string_view::npos) {
        user.assign(1, '*');  // a literal here trips a false -Wrestrict in g++ 12 at -O2
    } else {
        user = bounded(mask.substr(0, at), USER_MASK_LEN);
        h = mask.substr(at + 1);
    }
    // Only the host is cut at a space; one before the "@" stays in the user mask.
    if (const std::size_t space = h.find(' '); space != std::string_view::npos) h = h.substr(0, space);
    host = bounded(h, HOST_MASK_LEN);
}
