// Text written piece by piece, so that a large output is never held whole.
#ifndef TESSEL_WELL_TEXT_SINK_H
#define TESSEL_WELL_TEXT_SINK_H

#include <cstddef>
#include <string>

namespace tessel::well {

// Receives an output's text in pieces; put returns false to stop the writer
// (a failed write, a cancelled run).
class TextSink {
public:
    virtual bool put(const char* p, std::size_t n) = 0;

protected:
    ~TextSink() = default;
};

// Keeps the whole text, for small outputs and tests.
class StringSink final : public TextSink {
public:
    std::string text;
    bool put(const char* p, std::size_t n) override {
        text.append(p, n);
        return true;
    }
};

// Gathers text and hands it on in pieces of about a megabyte.
class TextOut {
public:
    explicit TextOut(TextSink& sink) : sink_(sink) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    TextOut& operator+=(const std::string& t) {
        buf_ += t;
        return *this;
    }
    TextOut& operator+=(const char* t) {
        buf_ += t;
        return *this;
    }
    TextOut& operator+=(char c) {
        buf_ += c;
        return *this;
    }
    // At the end of a line: hands the text on once enough has gathered.
    // False once the sink has refused a piece.
    bool line_done() {
        if (buf_.size() >= kPiece) flush();
        return ok_;
    }
    // Hands on the rest; false when the sink refused any piece.
    bool finish() {
        flush();
        return ok_;
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    void flush() {
        if (ok_ && !buf_.empty()) ok_ = sink_.put(buf_.data(), buf_.size());
        buf_.clear();
    }

    TextSink& sink_;
    std::string buf_;
    bool ok_ = true;
};

}  // namespace tessel::well

#endif  // TESSEL_WELL_TEXT_SINK_H
