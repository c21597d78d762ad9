#include "host/port_report.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <future>

namespace host {

namespace {

bool plain(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!std::isalnum(c) && !std::strchr("._/:@+-,", c)) return false;
    return true;
}

void add(std::string& row, const char* key, const std::string& value) {
    if (value.empty()) return;
    row += ' ';
    row += key;
    row += '=';
    row += row_value(value);
}

void add_json(std::string& j, const char* key, const std::string& value) {
    if (value.empty()) return;
    j += ",\"";
    j += key;
    j += "\":";
    j += json_text(value);
}

} // namespace

std::string port_name_of(const std::string& path) {
    return path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
}

std::string row_value(const std::string& text) {
    if (plain(text)) return text;
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out + "\"";
}

std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        char esc[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        }
    }
    return out + "\"";
}

std::string port_row(const PortInfo& p, const ProbeResult* probe) {
    std::string row = row_value(p.path);
    add(row, "driver", p.driver);
    if (!p.vendor_id.empty() || !p.product_id.empty())
        add(row, "usb", p.vendor_id + ":" + p.product_id);
    add(row, "manufacturer", p.manufacturer);
    add(row, "product", p.product);
    add(row, "serial", p.serial);
    add(row, "by-id", p.by_id);
    if (!p.held_by.empty())
        add(row, "in-use", p.held_by);
    else if (!p.error.empty())
        add(row, "error", p.error);
    else
        row += " free";
    if (!probe) return row;
    if (!p.held_by.empty() || !p.error.empty()) return row + " probe=\"not opened\"";
    add(row, "probe", probe->outcome);
    if (probe->outcome == "answered") {
        add(row, "ath3", probe->model);
        add(row, probe->query == "ATI0" ? "ati0" : "ati3", probe->ident);
    } else if (probe->outcome != "no answer") {
        add(row, "answer", probe->answer);
    }
    add(row, "error",
        probe->outcome == "cannot open" || probe->outcome == "in use" ? probe->error
                                                                      : std::string());
    if (probe->family) {
        add(row, "family", family_name(probe->family));
        add(row, "TYPE", std::to_string(probe->family));
    }
    return row;
}

std::string port_json(const PortInfo& p, const ProbeResult* probe, double t) {
    char head[64];
    std::snprintf(head, sizeof head, "{\"v\":1,\"t\":%.3f,\"event\":\"port\"", t);
    std::string j = head;
    j += ",\"port\":" + json_text(port_name_of(p.path));
    j += ",\"path\":" + json_text(p.path);
    add_json(j, "driver", p.driver);
    add_json(j, "vendor_id", p.vendor_id);
    add_json(j, "product_id", p.product_id);
    add_json(j, "manufacturer", p.manufacturer);
    add_json(j, "product", p.product);
    add_json(j, "serial", p.serial);
    add_json(j, "by_id", p.by_id);
    j += std::string(",\"in_use\":") + (p.held_by.empty() ? "false" : "true");
    add_json(j, "held_by", p.held_by);
    add_json(j, "error", p.error);
    if (probe && p.held_by.empty() && p.error.empty()) {
        j += ",\"probe\":" + json_text(probe->outcome);
        add_json(j, "answer", probe->answer);
        if (!probe->query.empty()) {
            add_json(j, "ath3", probe->model);
            add_json(j, probe->query == "ATI0" ? "ati0" : "ati3", probe->ident);
        }
        if (probe->family) {
            add_json(j, "family", family_name(probe->family));
            j += ",\"type\":" + std::to_string(probe->family);
        }
        if (probe->outcome == "cannot open" || probe->outcome == "in use")
            add_json(j, "probe_error", probe->error);
    }
    return j + "}";
}

PortInfo port_at(const std::string& path) {
    PortInfo p;
    p.path = path;
    p.name = port_name_of(path);
    return p;
}

int list_ports(const PortListing& request, std::FILE* out, std::vector<FoundPort>* found) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<PortInfo> ports;
    if (request.paths.empty()) {
        std::string error;
        const std::vector<TtyRecord> records = udev_ttys(&error);
        if (!error.empty()) {
            std::fprintf(stderr, "fwupgrade: %s\n", error.c_str());
            return 3;
        }
        ports = serial_ports(records);
    } else {
        for (const std::string& path : request.paths)
            ports.push_back(port_at(path));
    }
    for (PortInfo& p : ports) {
        const Holding h = tty_holder(p.path, request.lock_dir);
        p.held_by = h.held_by;
        p.error = h.error;
    }
    // Every free port is probed at the same time: the whole look takes no
    // longer than one port's.
    std::vector<std::future<ProbeResult>> probes(ports.size());
    if (request.probe)
        for (size_t i = 0; i < ports.size(); ++i)
            if (ports[i].held_by.empty() && ports[i].error.empty())
                probes[i] =
                    std::async(std::launch::async, probe_tty, ports[i].path, request.timing);
    for (size_t i = 0; i < ports.size(); ++i) {
        ProbeResult r;
        if (probes[i].valid()) r = probes[i].get();
        if (!r.notice.empty()) std::fprintf(stderr, "fwupgrade: %s\n", r.notice.c_str());
        const ProbeResult* shown = request.probe ? &r : nullptr;
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string line =
            request.json ? port_json(ports[i], shown, t) : port_row(ports[i], shown);
        std::fprintf(out, "%s\n", line.c_str());
        std::fflush(out);
        if (found) found->push_back({ports[i], r});
    }
    return 0;
}

} // namespace host
