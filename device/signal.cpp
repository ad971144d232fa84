/*
 * Turns a setting text into a list of signal parts and computes samples from that list in blocks.
 * parseSignalSetting cuts the text at ';', has a PartParser check each piece and load its playback
 * file, and gives either a Signal or a problem text. fill() sums the parts in double precision
 * through an Adder, limits the sum and narrows it to float. No state passes from one sample to the
 * next, so findFirstOutside can run fill() again and test the very values a reader gets.
 */
#include "device/signal.h"

#include <algorithm>
#include <map>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

#include "platform/file.h"

namespace quorvel {

namespace {

// Length of the stack arrays in fill() and findFirstOutside (4 KB of doubles, 2 KB of floats),
// which spares them an allocation. It does not affect the values, since a sample depends on its
// index and not on its place in a block.
constexpr std::size_t kBlock = 512;

// Each step can be undone (xor with a right shift, product with an odd constant modulo 2^64), so
// two different inputs give two different outputs. mix(0) is 0.
std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Odd, so that index × kGolden modulo 2^64 differs for any two different indices.
constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ULL;

// Inverse of the standard normal distribution function (P. J. Acklam's rational approximation,
// relative error below 1.2e-9): one hash and no loop per sample, so noise is counter-based and
// cheap.
double inverseNormal(double p) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                   -2.759285104469687e+02, 1.383577518672690e+02,
                                   -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                   -1.556989798598866e+02, 6.680131188771972e+01,
                                   -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                   -2.400758277161838e+00, -2.549732539343734e+00,
                                   4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                   2.445134137142996e+00, 3.754408661907416e+00};
    constexpr double kLow = 0.02425;
    // The curve is symmetric about p = 0.5, so one formula serves both tails: the upper one is
    // worked out for 1 − p and its sign turned.
    if (p < kLow || p > 1.0 - kLow) {
        const double q = std::sqrt(-2.0 * std::log(p < kLow ? p : 1.0 - p));
        const double x = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
                         ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1.0);
        return p < kLow ? x : -x;
    }
    // The middle is an odd function of q: p = 0.5 gives exactly 0, and equal distances to either
    // side give opposite values.
    const double q = p - 0.5;
    const double r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
}

// The visitor for one block: each overload adds its part to acc[0 .. count) and overwrites
// nothing, so fill() must set acc beforehand. Time is worked out anew from the index instead of
// being added up, so that rounding errors do not grow with the run and the cut into blocks does
// not show.
struct Adder {
    std::int64_t first;
    std::size_t count;
    double period;
    double* acc;

    void operator()(const DcPart& p) const {
        for (std::size_t k = 0; k < count; ++k) acc[k] += p.volts;
    }
    void operator()(const NoisePart& p) const {
        if (p.rmsVolts == 0.0) return;
        // The seed is mixed before the index joins it: otherwise two seeds kGolden apart would
        // give the same noise shifted by one sample. Adding kGolden first keeps seed 0 from giving
        // key 0.
        const std::uint64_t key = mix(p.seed + kGolden);
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint64_t h = mix(
                key + static_cast<std::uint64_t>(first + static_cast<std::int64_t>(k)) * kGolden);
            // The top 53 bits, as many as a double holds exactly, scaled by 2^-53. The added 0.5
            // keeps u off 0, whose logarithm is infinite: h = 0 gives 2^-54.
            const double u = (static_cast<double>(h >> 11) + 0.5) * 0x1p-53;
            acc[k] += p.rmsVolts * inverseNormal(u);
        }
    }
    void operator()(const SinePart& p) const {
        const double w = 2.0 * std::numbers::pi * p.frequencyHz;
        // Degrees become radians here. With 50 Hz, phase 0 and a sample period of 1 ms, sample 5
        // is at t = 0.005 s, w × t is π/2, and the whole amplitude is added.
        const double phase = p.phaseDegrees * std::numbers::pi / 180.0;
        for (std::size_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(first + static_cast<std::int64_t>(k)) * period;
            acc[k] += p.amplitudeVolts * std::sin(w * t + phase);
        }
    }
    void operator()(const PulsePart& p) const {
        // parsePulse lets no period of 0 or less through, so this division is defined.
        const double inverse = 1.0 / p.periodSeconds;
        for (std::size_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(first + static_cast<std::int64_t>(k)) * period;
            const double x = t - p.startSeconds;
            // Without this, floor() of a negative x would repeat the pulses backwards to before
            // the start.
            if (x < 0.0) continue;
            // With period 3, width 0.03 and start 1, t = 4.01 gives x = 3.01, one whole period is
            // taken off, and 0.01 is left: inside the pulse. At t = 4.5 the rest is 0.5, and
            // nothing is added.
            const double within = x - std::floor(x * inverse) * p.periodSeconds;
            if (within < p.widthSeconds) acc[k] += p.volts;
        }
    }
    void operator()(const DriftPart& p) const {
        // The ramp counts from sample 0, not from the block's start. It has no bound of its own:
        // fill() holds the sum at low or high.
        for (std::size_t k = 0; k < count; ++k) {
            const double t = static_cast<double>(first + static_cast<std::int64_t>(k)) * period;
            acc[k] += p.voltsPerSecond * t;
        }
    }
    void operator()(const PlaybackPart& p) const {
        // `values` must be set and hold at least one value, as playbackIndex divides by n.
        // loadPlayback refuses a file that gives none.
        const std::vector<float>& values = *p.values;
        const std::size_t n = values.size();
        // Lines per sample: a sample period of 1e-5 s and a line period of 1e-4 s give 0.1, so
        // each value is held for ten samples.
        const double ratio = period / p.periodSeconds;
        for (std::size_t k = 0; k < count; ++k) {
            const double line = static_cast<double>(first + static_cast<std::int64_t>(k)) * ratio;
            // The small bias keeps i × (period / line period) = 3 − 1 ulp on line 3.
            acc[k] += values[playbackIndex(line + 1e-9 * (1.0 + line), n)];
        }
    }

    // The line a (biased) line position falls on, looped over n lines: in [0, n) for any
    // position, however long the run and however short the line period.
    static std::size_t playbackIndex(double line, std::size_t n) {
        constexpr double kExact = 0x1p62;  // below this the position converts to an integer
        if (line >= 0.0 && line < kExact) {
            return static_cast<std::size_t>(static_cast<std::uint64_t>(line) % n);
        }
        // fmod of an infinite position would be NaN, which must not be converted to an index.
        if (!std::isfinite(line)) return 0;
        // fmod is exact, however large the position. It keeps the sign of its first argument,
        // hence the step below: −1 with n = 4 gives −1, then 3.
        double within = std::fmod(std::floor(line), static_cast<double>(n));
        if (within < 0.0) within += static_cast<double>(n);
        return std::min(static_cast<std::size_t>(within), n - 1);
    }
};

}  // namespace

void Signal::fill(std::int64_t first, std::size_t count, double periodSeconds, double low,
                  double high, float* out) const {
    // The limits apply to the finished sum, not to the single parts: with high = 10, parts of 12
    // and −5 give 7, not 5. Narrowing to float also waits until the end, so that the parts lose no
    // precision on the way.
    double acc[kBlock];
    while (count > 0) {
        const std::size_t n = std::min(count, kBlock);
        // −0 is the sum of no parts: −0 + x is x for every x, so a part that gives −0 (dc=-0, a
        // played "-0.000") keeps its sign, while +0 + −0 would make it +0.
        std::fill_n(acc, n, -0.0);
        const Adder adder{first, n, periodSeconds, acc};
        for (const SignalPart& part : parts_) std::visit(adder, part);
        for (std::size_t k = 0; k < n; ++k) {
            const double v = acc[k];
            // NaN (an infinite drift times zero, say) reads as the low end, like a broken wire.
            out[k] = static_cast<float>(v > high ? high : (v >= low ? v : low));
        }
        first += static_cast<std::int64_t>(n);
        out += n;
        count -= n;
    }
}

// Costs as much as producing the samples up to the end of the block with the find. The comparison
// comes after limiting and narrowing, so an `upper` at or above high as a float is never passed,
// however far the parts go beyond it. A count of 0 or less gives −1.
std::int64_t findFirstOutside(const Signal& signal, std::int64_t first, std::int64_t count,
                              double periodSeconds, double low, double high, float upper,
                              float lower) {
    float block[kBlock];
    while (count > 0) {
        // The minimum is taken in 64 bits and narrowed afterwards, so that a large count is not
        // cut short where size_t has 32 bits.
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, kBlock));
        signal.fill(first, n, periodSeconds, low, high, block);
        for (std::size_t k = 0; k < n; ++k) {
            if (block[k] > upper || block[k] < lower) {
                return first + static_cast<std::int64_t>(k);
            }
        }
        first += static_cast<std::int64_t>(n);
        count -= static_cast<std::int64_t>(n);
    }
    return -1;
}

// ---- parsing ----

namespace {

// Counted in bytes, not characters.
constexpr std::size_t kMaxQuoted = 40;
// A playback file is read whole at every open: this bounds the bytes, and so the time (about a
// tenth of a second for the largest file). A capture is about 7 KB.
constexpr std::size_t kMaxPlaybackBytes = 16 * 1024 * 1024;
// The shortest line period: any shorter and a line lasts less than a nanosecond.
constexpr double kMinPlaybackPeriod = 1e-9;

// Gives a view into the same characters, empty if all are blank. Dropping '\r' lets the lines of a
// file with CRLF endings read as numbers.
std::string_view trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Shortens long texts for a problem message. With characters of three bytes each, byte 40 lies
// inside the 14th, so n steps back to 39 and 13 whole characters stay.
std::string quoted(std::string_view s) {
    if (s.size() > kMaxQuoted) {
        // Cut on a character's boundary (UTF-8): never inside one.
        std::size_t n = kMaxQuoted;
        while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
        return "\"" + std::string(s.substr(0, n)) + "…\"";
    }
    return "\"" + std::string(s) + "\"";
}

// Gives at least one item, even for an empty text, and keeps empty ones: "a,,b" gives "a", "" and
// "b". PartParser::parse relies on this when it takes the front item. The items are views into
// `s`.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> items;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = s.find(separator, begin);
        items.push_back(s.substr(begin, end == std::string_view::npos ? end : end - begin));
        if (end == std::string_view::npos) return items;
        begin = end + 1;
    }
}

// The whole text must be one finite number: "1.5V" and "1,2" are refused. from_chars reads '.' as
// the decimal point whatever the locale. It takes no leading '+', so that is removed first, but it
// does take "inf" and "nan", which isfinite turns away.
std::optional<double> parseNumber(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Read as an integer, not through parseNumber: a double would round seeds above 2^53. A sign, a
// fraction or a value beyond 64 bits gives nothing.
std::optional<std::uint64_t> parseSeed(std::string_view s) {
    s = trim(s);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// Views into the setting's text, valid only while that text lives.
struct KeyValue {
    std::string_view key;
    std::string_view value;
};

// Reads the playback file whole into `bytes`: a regular file of at most kMaxPlaybackBytes.
// Something else (a FIFO, a device such as /dev/urandom, a directory) is refused before it is
// read, and opened without blocking. Returns the problem, or an empty text.
std::string readPlaybackFile(const std::string& path, std::string& bytes, std::size_t alreadyRead) {
    const std::string name = "ファイル" + quoted(std::string_view(path));
    const std::string limit = std::to_string(kMaxPlaybackBytes / (1024 * 1024)) + " MiBまで）";
    // With nothing read before, the file is too large by itself; otherwise the message says that
    // it is the sum of the files that goes over.
    const std::string tooLarge = alreadyRead == 0
                                     ? name + "が大きすぎます（" + limit
                                     : name + "を加えるとファイルが合わせて大きすぎます（" + limit;
    const std::string notRegular = name + "は通常のファイルではありません";
    // The subtraction cannot wrap below 0: each earlier read was held to what was left at the
    // time, so alreadyRead is at most kMaxPlaybackBytes.
    switch (readRegularFile(path, kMaxPlaybackBytes - alreadyRead, bytes)) {
        case RegularFileRead::Ok:
            return {};
        case RegularFileRead::CannotOpen:
            return name + "を開けません";
        case RegularFileRead::NotRegular:
            return notRegular;
        case RegularFileRead::TooLarge:
            return tooLarge;
        case RegularFileRead::CannotRead:
            break;
    }
    return name + "を読めません";
}

// The playback files one setting names: each read once however often it is named, all of them
// together within kMaxPlaybackBytes.
struct PlaybackFiles {
    // Keyed by the path as written, so "a.csv" and "./a.csv" are read and counted separately.
    // Parts that name the same path share one list of values.
    std::map<std::string, std::shared_ptr<const std::vector<float>>> loaded;
    // The size of the files as read, not of the floats made from them.
    std::size_t bytes = 0;
};

// Reads a playback file: every line that is a number is a value; others (a header) are skipped.
std::string loadPlayback(PlaybackPart& part, PlaybackFiles& files) {
    // A path met before costs neither a read nor any of the byte limit.
    if (const auto it = files.loaded.find(part.path); it != files.loaded.end()) {
        part.values = it->second;
        return {};
    }
    std::string bytes;
    if (std::string problem = readPlaybackFile(part.path, bytes, files.bytes); !problem.empty()) {
        return problem;
    }
    files.bytes += bytes.size();
    auto values = std::make_shared<std::vector<float>>();
    std::string_view rest = bytes;
    while (!rest.empty()) {
        // Without a final '\n', `end` is npos: substr then takes all that is left, and the last
        // line still counts.
        const std::size_t end = rest.find('\n');
        if (const auto v = parseNumber(rest.substr(0, end))) {
            values->push_back(static_cast<float>(*v));
        }
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // Refused here because playback loops modulo the number of values, which must not be 0.
    if (values->empty()) {
        return "ファイル" + quoted(std::string_view(part.path)) + "に数値の行がありません";
    }
    part.values = std::move(values);
    // Stored only on success. Map and part hold the same list, and the part keeps it alive once
    // the map is gone.
    files.loaded.emplace(part.path, part.values);
    return {};
}

// Parses one piece of the setting, such as "noise=0.02,seed=1": the first pair gives the kind and
// its main value (main_), and the others go to rest_ for options(). Its methods return an empty
// text for success, and `out` is assigned only after every check has passed. It holds views and a
// reference, so the text and the PlaybackFiles must outlive it.
class PartParser {
public:
    PartParser(std::string_view text, PlaybackFiles& files) : text_(text), files_(files) {}

    // Returns the problem, or an empty text.
    std::string parse(SignalPart& out) {
        std::vector<KeyValue> items;
        for (std::string_view item : split(text_, ',')) {
            item = trim(item);
            // The first '=' separates, so a value may hold more of them: "file=a=b.csv" names
            // a=b.csv. An empty item, as after the last comma of "dc=1,", has none and is refused.
            const std::size_t eq = item.find('=');
            if (eq == std::string_view::npos) {
                return "項目" + quoted(text_) + "の" + quoted(item) + "に「=」がありません";
            }
            items.push_back({trim(item.substr(0, eq)), trim(item.substr(eq + 1))});
        }
        const std::string_view kind = items.front().key;
        main_ = items.front().value;
        rest_.assign(items.begin() + 1, items.end());
        if (kind == "dc") return parseDc(out);
        if (kind == "noise") return parseNoise(out);
        if (kind == "sine") return parseSine(out);
        if (kind == "pulse") return parsePulse(out);
        if (kind == "drift") return parseDrift(out);
        if (kind == "file") return parseFile(out);
        return "信号の種類" + quoted(kind) +
               "は使えません（dc, noise, sine, pulse, drift, file のどれかです）";
    }

private:
    // Leaves `out` as it was if the value does not read, and names the key in the problem.
    std::string number(std::string_view name, std::string_view value, double& out) {
        if (const auto v = parseNumber(value)) {
            out = *v;
            return {};
        }
        return "項目" + quoted(text_) + "の" + std::string(name) + "の値" + quoted(value) +
               "が数値ではありません";
    }

    // Applies key=value pairs after the first through `apply`, which returns false for an
    // unknown key.
    template <typename Apply>
    std::string options(Apply apply) {
        std::vector<std::string_view> seen;
        for (const KeyValue& kv : rest_) {
            // Checked before `apply`; otherwise a later value would silently replace an earlier
            // one.
            if (std::find(seen.begin(), seen.end(), kv.key) != seen.end()) {
                return "項目" + quoted(text_) + "に" + quoted(kv.key) + "が二度あります";
            }
            seen.push_back(kv.key);
            std::string problem;
            // Two kinds of failure: false means that the key is unknown, while a known key with a
            // bad value returns true and fills `problem`.
            if (!apply(kv, problem)) {
                return "項目" + quoted(text_) + "の" + quoted(kv.key) + "は使えない指定です";
            }
            if (!problem.empty()) return problem;
        }
        return {};
    }

    // Puts a failed range check into the same form as the other problems, so that callers treat
    // both alike.
    std::string must(bool ok, std::string_view what) {
        return ok ? std::string() : "項目" + quoted(text_) + "：" + std::string(what);
    }

    std::string parseDc(SignalPart& out) {
        DcPart p;
        if (auto e = number("dc", main_, p.volts); !e.empty()) return e;
        // A lambda that knows no key: any option after the value is refused.
        if (auto e = options([](const KeyValue&, std::string&) { return false; }); !e.empty()) {
            return e;
        }
        out = p;
        return {};
    }

    std::string parseNoise(SignalPart& out) {
        NoisePart p;
        if (auto e = number("noise", main_, p.rmsVolts); !e.empty()) return e;
        auto e = options([&](const KeyValue& kv, std::string& problem) {
            if (kv.key != "seed") return false;
            if (const auto s = parseSeed(kv.value)) {
                p.seed = *s;
            } else {
                problem = "項目" + quoted(text_) + "のseedの値" + quoted(kv.value) +
                          "が0以上の整数ではありません";
            }
            return true;
        });
        if (!e.empty()) return e;
        // 0 is allowed and means no noise: Adder then leaves the part out.
        if (auto m = must(p.rmsVolts >= 0.0, "noiseの実効値は0以上にしてください"); !m.empty()) {
            return m;
        }
        out = p;
        return {};
    }

    // Any finite frequency will do, 0 included: "sine=2,freq=0,phase=90" adds a constant 2 V.
    std::string parseSine(SignalPart& out) {
        SinePart p;
        if (auto e = number("sine", main_, p.amplitudeVolts); !e.empty()) return e;
        auto e = options([&](const KeyValue& kv, std::string& problem) {
            if (kv.key == "freq")
                problem = number("freq", kv.value, p.frequencyHz);
            else if (kv.key == "phase")
                problem = number("phase", kv.value, p.phaseDegrees);
            else
                return false;
            return true;
        });
        if (!e.empty()) return e;
        out = p;
        return {};
    }

    std::string parsePulse(SignalPart& out) {
        PulsePart p;
        if (auto e = number("pulse", main_, p.volts); !e.empty()) return e;
        auto e = options([&](const KeyValue& kv, std::string& problem) {
            if (kv.key == "period")
                problem = number("period", kv.value, p.periodSeconds);
            else if (kv.key == "width")
                problem = number("width", kv.value, p.widthSeconds);
            else if (kv.key == "start")
                problem = number("start", kv.value, p.startSeconds);
            else
                return false;
            return true;
        });
        if (!e.empty()) return e;
        // Checked after all the options, as width and period may come in either order:
        // "width=5,period=10" is valid, though 5 exceeds the default period of 3.
        if (auto m = must(p.periodSeconds > 0.0, "periodは正の秒数にしてください"); !m.empty()) {
            return m;
        }
        // A width equal to the period keeps the part on from its start onwards.
        if (auto m = must(p.widthSeconds >= 0.0 && p.widthSeconds <= p.periodSeconds,
                          "widthは0以上period以下の秒数にしてください");
            !m.empty()) {
            return m;
        }
        out = p;
        return {};
    }

    std::string parseDrift(SignalPart& out) {
        DriftPart p;
        if (auto e = number("drift", main_, p.voltsPerSecond); !e.empty()) return e;
        if (auto e = options([](const KeyValue&, std::string&) { return false; }); !e.empty()) {
            return e;
        }
        out = p;
        return {};
    }

    std::string parseFile(SignalPart& out) {
        PlaybackPart p;
        // Copied, since the part outlives the setting's text.
        p.path = std::string(main_);
        if (p.path.empty()) return "項目" + quoted(text_) + "：ファイル名がありません";
        auto e = options([&](const KeyValue& kv, std::string& problem) {
            if (kv.key != "period") return false;
            problem = number("period", kv.value, p.periodSeconds);
            return true;
        });
        if (!e.empty()) return e;
        // Comes before loadPlayback, so that a bad period costs no reading of the file.
        if (auto m = must(p.periodSeconds >= kMinPlaybackPeriod,
                          "periodは1e-9秒（1ナノ秒）以上にしてください");
            !m.empty()) {
            return m;
        }
        if (auto problem = loadPlayback(p, files_); !problem.empty()) return problem;
        out = std::move(p);
        return {};
    }

    std::string_view text_;
    PlaybackFiles& files_;
    std::string_view main_;
    std::vector<KeyValue> rest_;
};

}  // namespace

// All or nothing: the first problem ends the parsing, and no signal is given.
SignalParseResult parseSignalSetting(std::string_view setting) {
    if (trim(setting).empty()) setting = kDefaultSignalSetting;
    std::vector<SignalPart> parts;
    // Lives for this call only, so the byte limit covers one setting as a whole, and the next call
    // reads its files afresh.
    PlaybackFiles files;
    for (std::string_view text : split(setting, ';')) {
        text = trim(text);
        // Lets a trailing or doubled ';' pass: "dc=1;" has one part. A setting of just ";" is not
        // blank, so it gets no default and ends with the problem below the loop.
        if (text.empty()) continue;
        // Every sample costs every part: the number of parts bounds the work per sample.
        if (parts.size() == kMaxSignalParts) {
            return {nullptr, "信号の項目が多すぎます（" + std::to_string(kMaxSignalParts) + "個まで）"};
        }
        SignalPart part;
        std::string problem = PartParser(text, files).parse(part);
        if (!problem.empty()) return {nullptr, std::move(problem)};
        parts.push_back(std::move(part));
    }
    if (parts.empty()) return {nullptr, "信号の項目がひとつもありません"};
    // The parts move into a const Signal, which its holders can share without changing it.
    return {std::make_shared<const Signal>(std::move(parts)), {}};
}

}  // namespace quorvel
