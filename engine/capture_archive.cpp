#include "engine/capture_archive.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <system_error>
#include <type_traits>
#include <vector>

#include "device/session_file.h"
#include "engine/station_name.h"
#include "engine/texts.h"
#include "engine/trace_math.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/number_format.h"
#include "platform/text_codec.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "quorvel-";
constexpr const char* kIndexName = "index.csv";
constexpr const char* kSessionExtension = ".sr";
// Captures of one millisecond beyond this many are not kept: the clock would have to stand still.
constexpr int kMaxSuffix = 1000;

std::string twoDigits(int v) {
    std::string s = formatInt(v);
    return s.size() < 2 ? "0" + s : s;
}
std::string digits(int v, std::size_t width) {
    std::string s = formatInt(v);
    while (s.size() < width) s.insert(s.begin(), '0');
    return s;
}

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// "YYYYMMDD-HHMMSS.mmm" and the suffix out of a kept file's name; nullopt for other names.
std::optional<std::pair<std::string, int>> parseKeptName(std::string_view base) {
    if (base.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    base.remove_prefix(kPrefix.size());
    constexpr std::string_view kShape = "00000000-000000.000";
    if (base.size() < kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = base[i] >= '0' && base[i] <= '9';
        if (kShape[i] == '0' ? !digit : base[i] != kShape[i]) return std::nullopt;
    }
    std::string stamp(base.substr(0, kShape.size()));
    base.remove_prefix(kShape.size());
    if (base.empty()) return std::pair{stamp, 1};
    if (base.size() < 2 || base[0] != '-') return std::nullopt;
    int suffix = 0;
    const auto [end, ec] = std::from_chars(base.data() + 1, base.data() + base.size(), suffix);
    if (ec != std::errc{} || end != base.data() + base.size() || suffix < 2) return std::nullopt;
    return std::pair{stamp, suffix};
}

std::string reasonOf(int err) {
    const ArchiveTexts& t = archiveTexts();
    switch (err) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return t.noSpace;
        case EACCES:
        case EPERM:
            return t.denied;
        case EROFS:
            return t.readOnly;
        case ENOTDIR:
            return t.notFolder;
        case EISDIR:
            return t.isFolder;
        case ENOENT:
            return t.notFound;
        case EIO:
            return t.ioError;
        case EEXIST:
            return t.exists;
        case ENOTEMPTY:
            return t.notEmpty;
        case ELOOP:
            return t.linkLoop;
        case kNotARegularFile:
            return t.notRegular;
        case kLinkRefused:
            return t.linkRefused;
        case EBUSY:
        case ETXTBSY:
            return t.busy;
        case EMFILE:
        case ENFILE:
            return t.tooManyOpen;
        case ENAMETOOLONG:
            return t.nameTooLong;
        default:
            return t.otherError + formatInt(err) + t.otherErrorEnd;
    }
}

std::string failure(const std::string& step, const fs::path& path, const std::string& reason) {
    const ArchiveTexts& t = archiveTexts();
    return t.failed + step + t.separator + cp932FromPath(path) + t.separator + reason +
           engineTexts().crlf;
}

std::string volts(float v) { return formatFixed(static_cast<double>(v), 3); }

// The lowest and highest of the values that are numbers.
std::optional<std::pair<float, float>> range(std::span<const float> values) {
    std::optional<std::pair<float, float>> r;
    for (const float v : values) {
        if (std::isnan(v)) continue;
        if (!r) {
            r = std::pair{v, v};
        } else {
            r->first = std::min(r->first, v);
            r->second = std::max(r->second, v);
        }
    }
    return r;
}

std::string label(float limit) { return formatFixed5_3(static_cast<double>(limit)) + "V"; }

}  // namespace

// ---- settings ---------------------------------------------------------------------------------

std::optional<ArchiveSettings> archiveSettings(const char* folder, const char* keep) {
    if (folder == nullptr || *folder == '\0') return std::nullopt;
    ArchiveSettings settings;
    settings.folder = pathFromSetting(folder);
    if (keep != nullptr) {
        const std::string_view text(keep);
        std::int64_t n = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc{} || end != text.data() + text.size() || n < 1) {
            settings.badKeep = std::string(text);
        } else {
            settings.keep = n;
        }
    }
    return settings;
}

// ---- time and names ---------------------------------------------------------------------------

LocalStamp localStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    std::int64_t seconds = ms / 1000;
    int millis = static_cast<int>(ms % 1000);
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    const auto t = static_cast<std::time_t>(seconds);
    LocalStamp s;
    s.millisecond = millis;
    // The archive's worker and the window may both ask: each gets a result of its own.
    std::tm calendar{};
#ifdef _WIN32
    const std::tm* local = localtime_s(&calendar, &t) == 0 ? &calendar : nullptr;
#else
    const std::tm* local = localtime_r(&t, &calendar);
#endif
    if (local != nullptr) {
        s.year = local->tm_year + 1900;
        s.month = local->tm_mon + 1;
        s.day = local->tm_mday;
        s.hour = local->tm_hour;
        s.minute = local->tm_min;
        s.second = local->tm_sec;
        const std::int64_t asUtc =
            daysFromCivil(s.year, static_cast<unsigned>(s.month), static_cast<unsigned>(s.day)) *
                86400 +
            s.hour * 3600 + s.minute * 60 + s.second;
        s.utcOffsetMinutes = static_cast<int>((asUtc - seconds) / 60);
    }
    return s;
}

std::string archiveBaseName(const LocalStamp& s, int suffix) {
    std::string name = std::string(kPrefix) + digits(s.year, 4) + twoDigits(s.month) +
                       twoDigits(s.day) + "-" + twoDigits(s.hour) + twoDigits(s.minute) +
                       twoDigits(s.second) + "." + digits(s.millisecond, 3);
    if (suffix > 1) name += "-" + formatInt(suffix);
    return name;
}

std::string isoTime(const LocalStamp& s) {
    const int offset = s.utcOffsetMinutes;
    const int magnitude = offset < 0 ? -offset : offset;
    return digits(s.year, 4) + "-" + twoDigits(s.month) + "-" + twoDigits(s.day) + "T" +
           twoDigits(s.hour) + ":" + twoDigits(s.minute) + ":" + twoDigits(s.second) + "." +
           digits(s.millisecond, 3) + (offset < 0 ? "-" : "+") + twoDigits(magnitude / 60) + ":" +
           twoDigits(magnitude % 60);
}

// ---- index ------------------------------------------------------------------------------------

std::string indexHeaderWithoutSource() {
    return "time,trigger_index,delivered,min_V,max_V,upper_V,lower_V,pre_trigger_percent,csv,"
           "png\r\n";
}

std::string indexHeader() {
    std::string header = indexHeaderWithoutSource();
    header.insert(header.size() - 2, ",station,device,driver,sample_period_us");
    return header;
}

IndexColumns indexColumnsFor(std::string_view start) {
    const std::string old = indexHeaderWithoutSource();
    return start.substr(0, old.size()) == old ? IndexColumns::WithoutSource
                                              : IndexColumns::WithSource;
}

namespace {

// A CSV field: as it is, or quoted with its quotes doubled when it holds a comma, a quote or a
// line end.
std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The index's four source columns, each after a comma.
std::string sourceColumns(const CaptureRecord& record, std::string_view station) {
    const bool timed =
        record.samplePeriodMicroseconds > 0.0f && std::isfinite(record.samplePeriodMicroseconds);
    return "," + csvField(station) + "," + csvField(utf8FromCp932(record.device)) + "," +
           csvField(record.driver) + "," +
           (timed ? formatGeneral(static_cast<double>(record.samplePeriodMicroseconds), 7) : "");
}

}  // namespace

std::string indexLine(const CaptureRecord& record, const LocalStamp& stamp,
                      const std::string& csvName, const std::string& pngName,
                      std::string_view station, IndexColumns columns) {
    const auto r = range(record.values);
    return isoTime(stamp) + "," + formatInt(record.headerIndex) + "," +
           formatInt(static_cast<long long>(record.values.size())) + "," +
           (r ? volts(r->first) : "") + "," + (r ? volts(r->second) : "") + "," +
           volts(record.upper) + "," + volts(record.lower) + "," + formatInt(record.preTrigger) +
           "," + csvName + "," + pngName +
           (columns == IndexColumns::WithSource ? sourceColumns(record, station) : "") + "\r\n";
}

// ---- picture ----------------------------------------------------------------------------------

std::int32_t archiveMarkerColumn(std::int32_t headerIndex, std::int32_t delivered, int plotWidth) {
    if (headerIndex <= 0) return 0;
    return sampleColumn(headerIndex, horizontalScale(plotWidth, delivered));
}

std::int32_t archiveTimeColumn(double ms, std::int32_t headerIndex, std::int32_t delivered,
                               float periodMicroseconds, int plotWidth) {
    // Sample i is drawn at trunc(i * xs) + 1 (sample 0 at 0); a time between two samples goes
    // where a sample there would.
    const double position = headerIndex + ms * 1000.0 / static_cast<double>(periodMicroseconds);
    if (position <= 0.0) return 0;
    const double xs = static_cast<double>(horizontalScale(plotWidth, delivered));
    return static_cast<std::int32_t>(std::trunc(position * xs)) + 1;
}

double archiveTickStep(double spanMs) {
    double step = 1e-3;
    for (int i = 0; i < 60; ++i) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (spanMs / (step * m) <= 10.0) return step * m;
        }
        step *= 10.0;
    }
    return step;
}

namespace {

// The step between the voltage scale's lines: 1, 2 or 5 times a power of ten volts, the smallest
// that puts at most `steps` steps across `span`.
double archiveVoltStep(double span, int steps) {
    if (!(span > 0.0) || !std::isfinite(span)) return 1.0;
    double step = std::pow(10.0, std::floor(std::log10(span / steps)));
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (span / (step * m) <= steps) return step * m;
        }
        step *= 10.0;
    }
}

// The CP932 text cut, at a character's end, to at most `width` pixels, with "…" where it was cut.
std::string fitted(const Picture& picture, std::string text, int pixelSize, int width) {
    if (picture.textWidth(text, pixelSize) <= width) return text;
    const std::string ellipsis = cp932FromUtf8("…");
    std::vector<std::size_t> ends;  // where each character ends
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        i += lead && i + 1 < text.size() ? 2 : 1;
        ends.push_back(i);
    }
    while (!ends.empty()) {
        ends.pop_back();
        std::string cut = text.substr(0, ends.empty() ? 0 : ends.back()) + ellipsis;
        if (picture.textWidth(cut, pixelSize) <= width) return cut;
    }
    return ellipsis;
}

// A time on the axis: whole milliseconds, or as many decimals as the step has.
std::string milliseconds(double ms, double step) {
    int decimals = 0;
    for (double s = step; s < 0.999 && decimals < 6; s *= 10.0) ++decimals;
    std::string text = formatFixed(ms, decimals);
    if (text.find_first_not_of("-0.") == std::string::npos) text = formatFixed(0.0, decimals);
    return text;
}

}  // namespace

VoltageRange archiveVoltageRange(std::span<const float> values, float upper, float lower) {
    double low = std::min(static_cast<double>(upper), static_cast<double>(lower));
    double high = std::max(static_cast<double>(upper), static_cast<double>(lower));
    for (const float v : values) {
        if (!std::isfinite(v)) continue;
        low = std::min(low, static_cast<double>(v));
        high = std::max(high, static_cast<double>(v));
    }
    if (!std::isfinite(low) || !std::isfinite(high)) return {};
    const double span = high - low;
    const double pad = span > 1e-9 ? span * 0.08 : std::max(1.0, std::fabs(low) * 0.05);
    return {low - pad, high + pad};
}

int archiveRow(double v, const VoltageRange& range, int plotHeight) {
    const double span = range.high - range.low;
    if (std::isnan(v) || !(span > 0.0)) return plotHeight;
    const double row = (range.high - v) / span * plotHeight;
    if (row <= 0.0) return 0;
    if (row >= plotHeight) return plotHeight;
    return static_cast<int>(std::lround(row));
}

ArchiveCrossing archiveCrossing(std::span<const float> values, float upper, float lower) {
    ArchiveCrossing crossing;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const bool above = values[i] > upper;
        const bool below = values[i] < lower;
        crossing.upper = crossing.upper || above;
        crossing.lower = crossing.lower || below;
        if ((above || below) && crossing.first < 0) crossing.first = static_cast<std::int32_t>(i);
    }
    return crossing;
}

std::vector<PlotPanel> archivePanels(std::span<const float> values, float upper, float lower,
                                     const PictureLayout& layout) {
    const CRect& plot = layout.plot;
    const VoltageRange full = archiveVoltageRange(values, upper, lower);
    std::optional<std::pair<double, double>> own;
    for (const float v : values) {
        if (!std::isfinite(v)) continue;
        own = own ? std::pair{std::min(own->first, static_cast<double>(v)),
                              std::max(own->second, static_cast<double>(v))}
                  : std::pair{static_cast<double>(v), static_cast<double>(v)};
    }
    if (own) {
        // The values with the limits they crossed, or with the nearer limit when they crossed
        // none.
        const ArchiveCrossing c = archiveCrossing(values, upper, lower);
        const double mid = (own->first + own->second) / 2.0;
        const bool upperNearer = std::fabs(upper - mid) <= std::fabs(lower - mid);
        const bool withUpper = c.upper || (!c.lower && upperNearer);
        const bool withLower = c.lower || (!c.upper && !upperNearer);
        std::vector<float> near{static_cast<float>(own->first), static_cast<float>(own->second)};
        const float high = withUpper ? upper : near[1];
        const float low = withLower ? lower : near[0];
        const VoltageRange zoom = archiveVoltageRange(near, high, low);
        constexpr int kStrip = 60;
        constexpr int kGap = 8;
        if ((full.high - full.low) >= 3.0 * (zoom.high - zoom.low) &&
            plot.Height() >= 2 * kStrip + kGap) {
            return {{{plot.left, plot.top, plot.right, plot.top + kStrip}, full},
                    {{plot.left, plot.top + kStrip + kGap, plot.right, plot.bottom}, zoom}};
        }
    }
    return {{plot, full}};
}

namespace {

bool timedRecord(const CaptureRecord& record) {
    return record.samplePeriodMicroseconds > 0.0f && std::isfinite(record.samplePeriodMicroseconds);
}

// Which limit the block crossed, and where its first sample outside lies: in ms from the
// trigger, to the sample period's own precision, or as a sample number without a period.
std::string crossingText(const CaptureRecord& record) {
    const ArchiveTexts& t = archiveTexts();
    const ArchiveCrossing c = archiveCrossing(record.values, record.upper, record.lower);
    if (c.first < 0) return t.noneOutside;
    std::string text = c.upper && c.lower ? t.upperOver + t.bothOver + t.lowerOver
                       : c.upper          ? t.upperOver
                                          : t.lowerOver;
    text += "    ";
    if (timedRecord(record)) {
        const double period = static_cast<double>(record.samplePeriodMicroseconds);
        const double ms = (c.first - static_cast<double>(record.headerIndex)) * period / 1000.0;
        text += t.firstOutside + milliseconds(ms, period / 1000.0) + t.firstOutsideEnd;
    } else {
        text += t.firstOutsideIndex + formatInt(c.first);
    }
    return text;
}

// Where each CP932 character of `text` ends.
std::vector<std::size_t> characterEnds(const std::string& text) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        i += lead && i + 1 < text.size() ? 2 : 1;
        ends.push_back(i);
    }
    return ends;
}

// The longest start of `text` that fits `width`, ending after a ':' or ' ' when one lies in its
// second half (a device string breaks between its items), else at a character's end.
std::size_t fittingStart(const Picture& picture, const std::string& text, int pixelSize,
                         int width) {
    std::size_t fit = 0;
    for (const std::size_t end : characterEnds(text)) {
        if (picture.textWidth(text.substr(0, end), pixelSize) > width) break;
        fit = end;
    }
    if (fit == text.size()) return fit;
    for (std::size_t i = fit; i > fit / 2; --i) {
        if (text[i - 1] == ':' || text[i - 1] == ' ') return i;
    }
    return fit;
}

}  // namespace

SourceLines archiveSourceLines(const Picture& picture, const std::string& source, int width) {
    for (const int size : {13, 11, 10}) {
        if (picture.textWidth(source, size) <= width) return {{source}, size};
        const std::size_t cut = fittingStart(picture, source, size, width);
        const std::string rest = source.substr(cut);
        if (cut > 0 && picture.textWidth(rest, size) <= width) {
            return {{source.substr(0, cut), rest}, size};
        }
    }
    const std::size_t cut = fittingStart(picture, source, 10, width);
    return {{source.substr(0, cut), fitted(picture, source.substr(cut), 10, width)}, 10};
}

ArchiveCaption archiveCaption(const CaptureRecord& record, const LocalStamp& stamp) {
    const ArchiveTexts& t = archiveTexts();
    ArchiveCaption caption;
    std::string header(record.bytes.substr(0, record.bytes.find('\r')));
    if (header.size() > 200) header.resize(200);  // a header is one short line
    const std::string iso = isoTime(stamp);
    caption.first =
        digits(stamp.year, 4) + "-" + twoDigits(stamp.month) + "-" + twoDigits(stamp.day) + " " +
        twoDigits(stamp.hour) + ":" + twoDigits(stamp.minute) + ":" + twoDigits(stamp.second) +
        "." + digits(stamp.millisecond, 3) + " UTC" + iso.substr(iso.size() - 6) + "    " + header;
    if (!record.device.empty() || !record.driver.empty()) {
        caption.source =
            t.device + record.device + t.driverOpen + cp932FromUtf8(record.driver) + t.driverClose;
    }
    caption.details =
        t.values + formatInt(static_cast<long long>(record.values.size())) + t.valuesCount;
    if (const auto r = range(record.values)) {
        caption.details +=
            "    " + t.minimum + label(r->first) + "    " + t.maximum + label(r->second);
    }
    caption.details += "    " + t.preTrigger + formatInt(record.preTrigger) + "%";
    if (record.samplePeriodMicroseconds > 0.0f && std::isfinite(record.samplePeriodMicroseconds)) {
        caption.details += "    " + t.samplePeriod +
                           formatGeneral(static_cast<double>(record.samplePeriodMicroseconds), 6) +
                           t.microseconds;
    }
    caption.crossing = crossingText(record);
    return caption;
}

Picture drawCapturePicture(const CaptureRecord& record, const LocalStamp& stamp,
                           const PictureLayout& layout) {
    const ArchiveTexts& t = archiveTexts();
    Picture picture(layout.width, layout.height, RGB(255, 255, 255));
    const CRect& plot = layout.plot;
    const int w = plot.Width();
    const int h = plot.Height();
    const int right = plot.left + w + 1;  // samples land on columns 0 .. W + 1
    const int margin = 8;

    // Caption: the moment and the header line; which limit the block crossed (in the trace's
    // red); the block's figures; the whole device string and driver, on two lines if needed.
    const ArchiveCaption caption = archiveCaption(record, stamp);
    picture.text(margin, 4, caption.first, 16, RGB(0, 0, 0));
    picture.text(margin, 24, caption.crossing, 14, kArchiveTraceColor);
    picture.text(margin, 42, fitted(picture, caption.details, 13, layout.width - 2 * margin), 13,
                 RGB(64, 64, 64));
    if (!caption.source.empty()) {
        const SourceLines source =
            archiveSourceLines(picture, caption.source, layout.width - 2 * margin);
        for (std::size_t i = 0; i < source.lines.size(); ++i) {
            picture.text(margin, 58 + static_cast<int>(i) * 15, source.lines[i], source.pixelSize,
                         RGB(0, 0, 0));
        }
    }
    const bool timed = timedRecord(record);

    const auto n = static_cast<std::int32_t>(record.values.size());
    const float xs = horizontalScale(w, n);
    const std::vector<PlotPanel> panels =
        archivePanels(record.values, record.upper, record.lower, layout);
    // The scale's unit, at the picture's left edge beside the scale's numbers.
    picture.text(margin, plot.top + plot.Height() / 2 - 6, "V", 12, RGB(64, 64, 64));
    for (const PlotPanel& panel : panels) {
        const VoltageRange& range = panel.range;
        const int top = panel.rect.top;
        const int ph = panel.rect.Height();
        const auto rowOf = [&](double v) { return top + archiveRow(v, range, ph); };
        const auto inRange = [&](double v) { return v >= range.low && v <= range.high; };

        // The scale: grid lines at round volts, labelled at the left; 0 V darker.
        const double step = archiveVoltStep(range.high - range.low, std::max(3, ph / 22));
        for (double k = std::ceil(range.low / step - 1e-9); k * step <= range.high + step * 1e-9;
             k += 1) {
            const double v = k == 0 ? 0.0 : k * step;
            const int y = rowOf(v);
            picture.line({plot.left, y}, {right, y},
                         k == 0 ? kArchiveZeroColor : kArchiveGridColor);
            picture.line({plot.left - 4, y}, {plot.left - 2, y}, kArchiveLimitColor);
            picture.text(plot.left - 6, y - 6, milliseconds(v, step), 12, RGB(64, 64, 64),
                         Picture::Align::Right);
        }
        // The frame, light.
        const COLORREF frame = RGB(200, 200, 200);
        picture.line({plot.left - 1, top}, {plot.left - 1, top + ph}, frame);
        picture.line({right + 1, top}, {right + 1, top + ph}, frame);
        picture.line({plot.left - 1, top}, {right + 1, top}, frame);
        picture.line({plot.left - 1, top + ph}, {right + 1, top + ph}, frame);

        // The limits the inspection was armed with, where they are in range, as lines named
        // with their values at the right: the upper one's label above its line, the lower one's
        // below.
        const std::string upperText = t.upperLimit + " " + label(record.upper);
        const std::string lowerText = t.lowerLimit + " " + label(record.lower);
        const int room = layout.width - (right + 5) - 2;
        const int size = std::max(picture.textWidth(upperText, 12),
                                  picture.textWidth(lowerText, 12)) <= room
                             ? 12
                             : 11;
        if (inRange(record.upper)) {
            const int y = rowOf(record.upper);
            picture.line({plot.left, y}, {right, y}, kArchiveLimitColor);
            picture.text(right + 5, y - size - 1, upperText, size, RGB(0, 0, 0));
        }
        if (inRange(record.lower)) {
            const int y = rowOf(record.lower);
            picture.line({plot.left, y}, {right, y}, kArchiveLimitColor);
            picture.text(right + 5, y + 2, lowerText, size, RGB(0, 0, 0));
        }

        // The trace: every sample, at its column as the main window's trace places it and at
        // its voltage's row; a value that is no number leaves a gap.
        if (n > 0) {
            const CRect clip{plot.left, top, right + 1, top + ph + 1};
            std::vector<CPoint> points;
            points.reserve(record.values.size());
            const auto flush = [&] {
                if (points.size() == 1) points.push_back(points.front());
                if (!points.empty()) picture.polyline(points, kArchiveTraceColor, clip);
                points.clear();
            };
            for (std::int32_t i = 0; i < n; ++i) {
                const float v = record.values[static_cast<std::size_t>(i)];
                if (std::isnan(v)) {
                    flush();
                    continue;
                }
                const int x = plot.left + (i == 0 ? 0 : sampleColumn(i, xs));
                points.push_back({x, rowOf(static_cast<double>(v))});
            }
            flush();
        }
    }

    // The time axis: ticks under the plot at round milliseconds from the trigger, over the
    // block's samples (0 .. n - 1).
    if (timed && n > 0) {
        const double period = static_cast<double>(record.samplePeriodMicroseconds);
        const double startMs = -record.headerIndex * period / 1000.0;
        const double endMs = (n - 1 - record.headerIndex) * period / 1000.0;
        const double tick = archiveTickStep(endMs - startMs);
        const int axis = plot.top + h + 1;
        int lastRight = plot.left - 1000;
        for (double k = std::ceil(startMs / tick - 1e-9); k * tick <= endMs + tick * 1e-9; k += 1) {
            const double ms = k * tick;
            const int x = plot.left + archiveTimeColumn(ms, record.headerIndex, n,
                                                        record.samplePeriodMicroseconds, w);
            const bool trigger = k == 0;
            picture.line({x, axis}, {x, axis + (trigger ? 5 : 3)},
                         trigger ? kArchiveMarkerColor : kArchiveLimitColor);
            const std::string text = milliseconds(ms, tick);
            const int half = picture.textWidth(text, 12) / 2;
            if (x - half <= lastRight + 4) continue;  // no label runs into the one before
            picture.text(x, axis + 6, text, 12, trigger ? kArchiveMarkerColor : RGB(64, 64, 64),
                         Picture::Align::Center);
            lastRight = x + half;
        }
        picture.text(right + 6, axis + 6, t.timeAxis, 12, RGB(64, 64, 64));
    }

    // The marker: dotted over the plot, and a triangle above it pointing down at the trigger's
    // column, which shows even where the line runs along the plot's edge.
    const std::int32_t xm = archiveMarkerColumn(record.headerIndex, n, w);
    if (n > 0 && xm >= 0 && xm <= w + 1) {
        picture.line({plot.left + xm, plot.top}, {plot.left + xm, plot.top + h - 1},
                     kArchiveMarkerColor, 1, Picture::Stroke::Dotted);
        for (int row = 0; row < 6; ++row) {
            const int y = plot.top - 2 - row;  // apex 2 pixels above the plot
            picture.line({plot.left + xm - row, y}, {plot.left + xm + row, y}, kArchiveMarkerColor);
        }
    }
    return picture;
}

// ---- the archive ------------------------------------------------------------------------------

bool CaptureArchive::Kept::operator<(const Kept& other) const {
    return stamp != other.stamp ? stamp < other.stamp : suffix < other.suffix;
}

CaptureArchive::CaptureArchive(ArchiveSettings settings) : m_settings(std::move(settings)) {}

// A path as the platform's file functions take it (UTF-8).
static std::string pathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::optional<CaptureArchive> CaptureArchive::fromEnvironment() {
    const std::optional<std::string> folder = environmentVariable(kArchiveVariable);
    const std::optional<std::string> keep = environmentVariable(kArchiveKeepVariable);
    auto settings =
        archiveSettings(folder ? folder->c_str() : nullptr, keep ? keep->c_str() : nullptr);
    if (!settings) return std::nullopt;
    settings->station = stationNameFromEnvironment();
    return CaptureArchive(std::move(*settings));
}

// A path's own text where paths are byte strings; elsewhere (wide paths) its file name converted.
template <class Path>
std::string_view nameBytes(const Path& path, std::string& converted) {
    if constexpr (std::is_same_v<typename Path::value_type, char>) {
        return path.native();
    } else {
        // UTF-8: every name converts (a kept capture's name is ASCII either way).
        const std::u8string u8 = path.filename().u8string();
        converted.assign(u8.begin(), u8.end());
        return converted;
    }
}

// The captures in the folder now, whoever wrote them, by the time in their names: regular files
// named like a copy or a picture. Names whose removal failed before are left out.
std::vector<CaptureArchive::Kept> CaptureArchive::scanFolder() const {
    std::error_code ec;
    std::vector<Kept> found;
    for (fs::directory_iterator it(m_settings.folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // The name's own text, without the path's splitting into parts: a folder of 10 000
        // captures has 20 000 names to look at.
        std::string converted;
        std::string_view name = nameBytes(it->path(), converted);
        name.remove_prefix(std::min(name.size(), name.find_last_of("/\\") + 1));
        const std::size_t dot = name.find_last_of('.');
        if (dot == std::string_view::npos) continue;
        const std::string_view extension = name.substr(dot);
        if (extension != ".csv" && extension != ".png" && extension != kSessionExtension) continue;
        const std::string_view base = name.substr(0, dot);
        const auto parsed = parseKeptName(base);
        if (!parsed) continue;
        std::error_code kind;
        if (!it->is_regular_file(kind) || it->is_symlink(kind)) continue;
        if (m_skipped.count(std::string(name)) != 0) continue;
        found.push_back({parsed->first, parsed->second, std::string(base)});
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Kept& a, const Kept& b) { return a.base == b.base; }),
                found.end());
    return found;
}

void CaptureArchive::open() {
    if (m_opened) return;
    m_opened = true;
    m_openedAt = std::chrono::steady_clock::now();
    removeStaleSiblings(pathText(m_settings.folder), kStaleSibling);
    const std::vector<Kept> found = scanFolder();
    m_kept.insert(found.begin(), found.end());
    noteOwnChanges();
}

void CaptureArchive::readAgainIfChangedByOthers() {
    std::error_code ec;
    const auto now = fs::last_write_time(m_settings.folder, ec);
    if (!m_folderTime || (!ec && now == *m_folderTime)) return;
    const std::vector<Kept> found = scanFolder();
    m_kept = std::set<Kept>(found.begin(), found.end());
}

void CaptureArchive::noteOwnChanges() {
    std::error_code ec;
    const auto now = fs::last_write_time(m_settings.folder, ec);
    m_folderTime = ec ? std::nullopt : std::optional(now);
}

void CaptureArchive::removeStaleSiblingsOnceMore() {
    if (m_siblingsCheckedAgain || std::chrono::steady_clock::now() - m_openedAt < kStaleSibling)
        return;
    m_siblingsCheckedAgain = true;
    removeStaleSiblings(pathText(m_settings.folder), kStaleSibling);
}

// The oldest captures beyond the bound, at most kRemovalsPerCapture of them.
std::optional<std::string> CaptureArchive::prune(const std::string& written) {
    const ArchiveTexts& t = archiveTexts();
    if (m_settings.badKeep) return t.badKeep1 + cp932FromUtf8(*m_settings.badKeep) + t.badKeep2;
    std::optional<std::string> report;
    int removals = 0;
    // Oldest first, but never the capture just written: a clock set back gives it a name older
    // than the rest.
    for (auto oldest = m_kept.begin();
         static_cast<std::int64_t>(m_kept.size()) > m_settings.keep &&
         removals < kRemovalsPerCapture && oldest != m_kept.end();) {
        if (oldest->base == written) {
            ++oldest;
            continue;
        }
        ++removals;
        for (const char* extension : {".csv", ".png", kSessionExtension}) {
            const std::string name = oldest->base + extension;
            const fs::path path = m_settings.folder / name;
            std::error_code ec;
            fs::remove(path, ec);  // a file already gone is no failure
            if (ec && m_skipped.insert(name).second) {
                // Left out of the count from now on, said once: it never holds up the removal
                // of the rest.
                std::string line = failure(t.removeStep, path,
                                           reasonOf(ec.default_error_condition().value()));
                line.insert(line.size() - 2, t.skipped);
                report = report ? *report + line : line;
            }
        }
        oldest = m_kept.erase(oldest);
    }
    return report;
}

// The columns to append to the index at `path`: from its first line when it is a regular file
// (anything else is refused by the append itself, without being read).
static IndexColumns indexColumnsAt(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(path, ec))) return IndexColumns::WithSource;
    std::ifstream in(path, std::ios::binary);
    std::string start(indexHeaderWithoutSource().size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return indexColumnsFor(start);
}

// The session file beside the copy, for sigrok's viewers, where the build writes them: one
// channel named as the device, at the board's rate, with the block's values. Nothing when the
// block is empty (there is nothing to view).
std::optional<std::string> CaptureArchive::writeSessionFile(const CaptureRecord& record,
                                                            const fs::path& path) const {
    if (!sessionFilesAvailable() || record.values.empty()) return std::nullopt;
    const ArchiveTexts& t = archiveTexts();
    std::uint64_t rate = 0;
    if (timedRecord(record)) {
        rate = static_cast<std::uint64_t>(
            std::llround(1e6 / static_cast<double>(record.samplePeriodMicroseconds)));
    }
    const std::string channel =
        record.device.empty() ? std::string("CH0") : utf8FromCp932(record.device);
    const SessionFile file = sigrokSessionFile(channel, rate, record.values);
    if (!file.bytes) {
        switch (file.problem) {
            case SessionFileProblem::NoModule:
                return failure(t.sessionStep, path, t.sessionNoModule);
            case SessionFileProblem::TempFolder:
                return failure(t.sessionStep, path, reasonOf(file.errorNumber));
            default:
                return failure(t.sessionStep, path, t.sessionRefused);
        }
    }
    const int err = writeNewFileDurably(pathText(path), *file.bytes);
    if (err != 0) return failure(t.sessionStep, path, reasonOf(err));
    return std::nullopt;
}

std::optional<std::string> CaptureArchive::archive(
    const CaptureRecord& record, std::filesystem::path* copy,
    const std::function<void(const std::filesystem::path&)>& copied) {
    const ArchiveTexts& t = archiveTexts();
    const fs::path& folder = m_settings.folder;

    std::error_code ec;
    std::error_code created;
    fs::create_directories(folder, created);
    if (!fs::is_directory(folder, ec)) {
        // A name that exists but is no folder (a file) is reported as such, whatever code the
        // library gave for it.
        const bool taken = fs::exists(folder, ec);
        return failure(t.folderStep, folder,
                       reasonOf(taken || !created ? ENOTDIR
                                                  : created.default_error_condition().value()));
    }
    const std::string folderName = pathText(folder);
    // What the folder holds is read once (again only when another program changed it);
    // unfinished files of a run that ended go then.
    open();
    readAgainIfChangedByOthers();
    struct NoteOwnChanges {
        CaptureArchive& archive;
        ~NoteOwnChanges() { archive.noteOwnChanges(); }
    } noteOwn{*this};

    const LocalStamp stamp = localStamp(record.endTime);
    // The first name of this millisecond that is free for both files; each file is written to a
    // hidden sibling and named only once whole, and never over a file of that name.
    std::string base;
    fs::path csvPath;
    int err = EEXIST;
    for (int suffix = 1; suffix <= kMaxSuffix && err == EEXIST; ++suffix) {
        base = archiveBaseName(stamp, suffix);
        csvPath = folder / (base + ".csv");
        if (fs::exists(fs::symlink_status(folder / (base + ".png"), ec))) continue;
        err = writeNewFileDurably(pathText(csvPath), record.bytes);
    }
    if (err != 0) return failure(t.csvStep, csvPath, reasonOf(err));
    if (copy != nullptr) *copy = csvPath;
    // Counted against the bound from now on, with or without its picture.
    if (const auto parsed = parseKeptName(base)) m_kept.insert({parsed->first, parsed->second, base});
    if (copied) copied(csvPath);

    std::optional<std::string> report;
    std::optional<std::string> session;  // a session file's failure holds up nothing else
    const fs::path pngPath = folder / (base + ".png");
    const std::optional<std::string> png = drawCapturePicture(record, stamp).png();
    if (!png) {
        report = failure(t.pngStep, pngPath, t.noPicture);
    } else if ((err = writeNewFileDurably(pathText(pngPath), *png)) != 0) {
        report = failure(t.pngStep, pngPath, reasonOf(err));
    } else {
        session = writeSessionFile(record, folder / (base + kSessionExtension));
        // The index names a capture only once its copy and its picture are whole.
        const fs::path indexPath = folder / kIndexName;
        err = appendToFileDurably(pathText(indexPath), indexHeader(),
                                  indexLine(record, stamp, base + ".csv", base + ".png",
                                            m_settings.station, indexColumnsAt(indexPath)));
        if (err != 0) report = failure(t.indexStep, indexPath, reasonOf(err));
    }
    // The new names reach the disk.
    (void)syncFolder(folderName);
    if (report) return session ? *session + *report : *report;

    auto pruned = prune(base);
    removeStaleSiblingsOnceMore();
    if (session) return pruned ? *session + *pruned : *session;
    return pruned;
}

}  // namespace quorvel
