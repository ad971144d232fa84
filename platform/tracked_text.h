// A text (CP932 bytes) that knows whether it was only appended to: each state it reaches by
// anything but an append (made, assigned, cleared, read back from a control) gets a lineage
// number never given out before, and appends keep it. A control that shows an earlier state of
// the same lineage holds a prefix of the text by construction, so the data exchange can hand it
// only the rest, however long the text, without comparing what it holds already (DDX_Text).
//
// Reading is as a std::string's; there is no writing access but assignment, `+=` and clear().
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace quorvel {

class TrackedText {
public:
    TrackedText() : lineage_(fresh()) {}
    explicit TrackedText(std::string text) : text_(std::move(text)), lineage_(fresh()) {}
    TrackedText(const TrackedText& other) : text_(other.text_), lineage_(fresh()) {}
    TrackedText& operator=(const TrackedText& other) { return *this = other.text_; }
    TrackedText& operator=(std::string text) {
        text_ = std::move(text);
        lineage_ = fresh();
        return *this;
    }
    TrackedText& operator=(const char* text) { return *this = std::string(text); }
    TrackedText& operator+=(std::string_view more) {
        text_.append(more);
        return *this;
    }
    void clear() { *this = std::string(); }

    const std::string& str() const { return text_; }
    operator const std::string&() const { return text_; }
    operator std::string_view() const { return text_; }
    std::uint64_t lineage() const { return lineage_; }

    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    const char* data() const { return text_.data(); }
    const char* c_str() const { return text_.c_str(); }
    auto begin() const { return text_.begin(); }
    auto end() const { return text_.end(); }
    char operator[](std::size_t i) const { return text_[i]; }
    template <class... A>
    std::size_t find(A&&... a) const {
        return text_.find(std::forward<A>(a)...);
    }
    template <class... A>
    std::size_t rfind(A&&... a) const {
        return text_.rfind(std::forward<A>(a)...);
    }
    template <class... A>
    std::string substr(A&&... a) const {
        return text_.substr(std::forward<A>(a)...);
    }
    template <class... A>
    int compare(A&&... a) const {
        return text_.compare(std::forward<A>(a)...);
    }

    friend bool operator==(const TrackedText& a, std::string_view b) { return a.str() == b; }
    friend std::ostream& operator<<(std::ostream& out, const TrackedText& t) {
        return out << t.str();
    }

private:
    static std::uint64_t fresh() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    std::string text_;
    std::uint64_t lineage_;
};

}  // namespace quorvel
