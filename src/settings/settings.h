// The four settings, process-wide, with their built-in defaults until loaded.
#pragma once
#include <atomic>
#include <mutex>
#include <ostream>
#include <string>

namespace orvanta {

// A text setting that one thread may replace (the dialog's OK, on whatever
// thread the host calls Config) while another reads it (the dispatch, on the
// endpoint's): every read is a whole copy of one value.
class SharedText {
 public:
  SharedText() = default;
  explicit SharedText(const char* text) : text_(text) {}
  SharedText(const SharedText&) = delete;
  SharedText& operator=(const SharedText&) = delete;

  std::string get() const {
    std::lock_guard<std::mutex> lock(lock_);
    return text_;
  }
  void set(std::string text) {
    std::lock_guard<std::mutex> lock(lock_);
    text_.swap(text);
  }
  operator std::string() const { return get(); }
  SharedText& operator=(std::string text) {
    set(std::move(text));
    return *this;
  }
  void clear() { set(std::string()); }

 private:
  mutable std::mutex lock_;
  std::string text_;
};

inline bool operator==(const SharedText& a, const std::string& b) { return a.get() == b; }
inline std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.get(); }

extern SharedText PassThru;
extern std::atomic<bool> DownMono;  // read afresh at every use, from any thread
extern SharedText RootBrowser;
extern SharedText ScanExt;

constexpr const char* DefaultScanExt = ".mp3,.mp2,.ogg,.wav,.mpg";

// The key under HKEY_CURRENT_USER; each value is named like its setting.
constexpr const char* SettingsKeyPath = "Software\\Quillfen\\Orvanta";

// Init, after the endpoint: every stored value, in the order PassThru,
// DownMono, RootBrowser, ScanExt. PassThru is always read, a missing value
// giving the empty text; the others keep their values when missing, or when
// stored with another type than they are written with. True when a
// RootBrowser value was read (the frame then builds the folder tree).
bool LoadSettings();

// Quit, last, and a confirmed dialog: all four values, changed or not.
void SaveSettings();

void ResetSettings();  // the built-in defaults

}  // namespace orvanta
