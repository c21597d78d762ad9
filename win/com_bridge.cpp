/*
 * Carries bytes and modem lines between a simulated UART and a Windows port by polling. open()
 * takes the port, saves its settings, applies the UART's format and starts a timer event that
 * renews itself. Each firing runs service(), which checks the format, writes what on_byte()
 * queued, reads what arrived and hands on line changes. While the handle is invalid, service() and
 * on_control() do nothing and the event is not renewed. close() cancels the event before anything
 * else, and restores the saved settings before it gives up the handle.
 */
#include "win/com_bridge.h"

#include "platform/uart_regs.h"

namespace win {

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    // The length -1 makes n count the terminator, so 1 means empty text and 0 a failure.
    if (n <= 1) return {};
    std::string s(static_cast<size_t>(n - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

} // namespace

std::string error_text(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string s = n && text ? narrow(text) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    // Callers put the text inside their own messages, so "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!s.empty() &&
           (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s;
}

std::string ComBridge::device_path(const std::string& name) {
    if (name.rfind("\\\\.\\", 0) == 0) return name;
    return "\\\\.\\" + name;
}

ComBridge::ComBridge(sim::SerialLine& line, sim::Uart& uart) : line_(line), uart_(uart) {
    line_.attach_peer(this);
}

ComBridge::~ComBridge() {
    // Must come before the line loses its peer: close() may run a last service, which still sends
    // to the line.
    close();
    line_.attach_peer(nullptr);
}

void ComBridge::fail(const char* what) {
    // Read before any string is built, since a later call could overwrite the thread's last error.
    const DWORD code = GetLastError();
    error_ = std::string(what) + ": " + error_text(code);
}

bool ComBridge::open(const std::string& name) {
    close();
    // Cleared after close(), whose last service may itself set an error.
    error_.clear();
    in_use_ = false;
    // No sharing: a second program cannot open the port while we hold it.
    h_ = CreateFileW(widen(device_path(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                     OPEN_EXISTING, 0, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        in_use_ = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION;
        error_ = in_use_ ? "in use by another program" : error_text(code);
        return false;
    }
    found_.DCBlength = sizeof found_;
    have_found_ = GetCommState(h_, &found_) != 0;
    SetupComm(h_, 4096, 4096);
    // Reads return at once with what has come; writes wait for room.
    COMMTIMEOUTS t{};
    // Reads return at once only because both read totals stay zero from the initialiser.
    t.ReadIntervalTimeout = MAXDWORD;
    if (!SetCommTimeouts(h_, &t)) {
        fail("cannot set its timeouts");
        close();
        return false;
    }
    have_applied_ = false;
    if (!apply_format(uart_.wire_format())) {
        close();
        return false;
    }
    PurgeComm(h_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    schedule();
    // The line starts with CTS and DSR on, DCD and RI off.
    last_status_ = MS_CTS_ON | MS_DSR_ON;
    // Only the call's success matters here. The first service compares the real lines with the
    // defaults above, so a DCD already on is then handed over as a change.
    DWORD status = 0;
    lines_known_ = GetCommModemStatus(h_, &status) != 0;
    return true;
}

bool ComBridge::apply_format(const sim::WireFormat& f) {
    DCB d{};
    d.DCBlength = sizeof d;
    // Starting from the port's current settings keeps the fields not set below.
    if (!GetCommState(h_, &d)) {
        fail("cannot read its settings");
        return false;
    }
    // Divisor 12 gives 9600; zero is kept out of the division and gives 115200.
    d.BaudRate = f.divisor ? 115200u / f.divisor : 115200u;
    d.ByteSize = f.data_bits;
    using namespace uart_regs;
    if (!(f.parity & LCR_PARITY))
        d.Parity = NOPARITY;
    else if (f.parity & LCR_STICK)
        d.Parity = (f.parity & LCR_EVEN) ? SPACEPARITY : MARKPARITY;
    else
        d.Parity = (f.parity & LCR_EVEN) ? EVENPARITY : ODDPARITY;
    d.StopBits = f.half_stops == 2 ? ONESTOPBIT : f.half_stops == 3 ? ONE5STOPBITS : TWOSTOPBITS;
    d.fBinary = TRUE;
    d.fParity = d.Parity != NOPARITY;
    // Flow control is the driver's, through the UART's lines.
    d.fOutxCtsFlow = FALSE;
    d.fOutxDsrFlow = FALSE;
    d.fDsrSensitivity = FALSE;
    d.fOutX = FALSE;
    d.fInX = FALSE;
    d.fErrorChar = FALSE;
    d.fNull = FALSE;
    d.fAbortOnError = FALSE;
    // Taken from the line's present state, so that a change of format does not flip DTR or RTS.
    d.fDtrControl = line_.dtr() ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    d.fRtsControl = line_.rts() ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(h_, &d)) {
        fail("cannot set its speed and frame");
        return false;
    }
    // Recorded only on success, so service() tries a refused format again while the UART still
    // asks for it.
    applied_ = f;
    have_applied_ = true;
    line_.set_peer_format(f);
    return true;
}

void ComBridge::schedule() {
    event_ = line_.machine().after(SERVICE_NS, [this] {
        event_ = 0;
        service();
        if (h_ != INVALID_HANDLE_VALUE) schedule();
    });
}

void ComBridge::close() {
    if (event_ != 0) line_.machine().cancel(event_);
    event_ = 0;
    if (h_ == INVALID_HANDLE_VALUE) return;
    // Queued bytes get one last try while the port still has the UART's format.
    if (!out_.empty()) service();
    if (have_found_) SetCommState(h_, &found_);
    CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    out_.clear();
}

void ComBridge::on_byte(uint8_t byte) {
    out_.push_back(byte);
}

void ComBridge::on_control(bool dtr, bool rts) {
    if (h_ == INVALID_HANDLE_VALUE) return;
    EscapeCommFunction(h_, dtr ? SETDTR : CLRDTR);
    EscapeCommFunction(h_, rts ? SETRTS : CLRRTS);
}

void ComBridge::service() {
    if (h_ == INVALID_HANDLE_VALUE) return;
    const sim::WireFormat f = uart_.wire_format();
    if (!have_applied_ || !(f == applied_)) apply_format(f);
    size_t done = 0;
    // A write may take only part: with 10 bytes queued and 6 taken before a failure, the other 4
    // stay, in order, for the next service.
    while (done < out_.size()) {
        DWORD n = 0;
        if (!WriteFile(h_, out_.data() + done, static_cast<DWORD>(out_.size() - done), &n,
                       nullptr) ||
            n == 0)
            break;
        done += n;
    }
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(done));
    uint8_t buf[4096];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h_, buf, sizeof buf, &n, nullptr) || n == 0) break;
        for (DWORD i = 0; i < n; ++i)
            line_.peer_send(buf[i]);
        // A full buffer may mean more is waiting; a shorter read means the port is drained for
        // now.
        if (n < sizeof buf) break;
    }
    if (lines_known_) {
        DWORD s = 0;
        if (GetCommModemStatus(h_, &s)) {
            // Only a change is handed on: the UART counts each as a delta.
            const DWORD changed = s ^ last_status_;
            // If CTS and DSR were on and only DSR still is, the XOR leaves just the CTS bit, so
            // only set_cts(false) runs.
            if (changed & MS_CTS_ON) line_.set_cts(s & MS_CTS_ON);
            if (changed & MS_DSR_ON) line_.set_dsr(s & MS_DSR_ON);
            if (changed & MS_RING_ON) line_.set_ri(s & MS_RING_ON);
            if (changed & MS_RLSD_ON) line_.set_dcd(s & MS_RLSD_ON);
            last_status_ = s;
        } else {
            // One failure stops the polling until the next open(); the lines keep their last
            // values.
            lines_known_ = false;
        }
    }
}

} // namespace win
