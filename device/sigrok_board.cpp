#include "device/sigrok_board.h"

#include <libsigrok/libsigrok.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "device/error_codes.h"
#include "platform/post_message.h"

namespace quorvel {

namespace {

using Duration = Clock::Duration;
using namespace aio_error;

// The session thread hands its samples over in pieces of at most this many, and the ring keeps
// this many beyond the memory, so that a piece stored past the end of a run never overwrites a
// sample the memory still holds.
constexpr std::size_t kPiece = 1 << 14;

std::string quoted(std::string_view s) { return "\"" + std::string(s.substr(0, 60)) + "\""; }

struct Item {
    std::string key;
    std::string value;
};

struct Address {
    std::string driver;
    std::vector<Item> items;
};

// "demo:pattern=sine:amplitude=4" -> driver "demo", items pattern=sine, amplitude=4.
std::optional<Address> parseAddress(const std::string& name, std::string& problem) {
    Address address;
    std::size_t begin = 0;
    bool first = true;
    while (begin <= name.size()) {
        std::size_t end = name.find(':', begin);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(begin, end - begin);
        begin = end + 1;
        if (first) {
            address.driver = part;
            first = false;
            continue;
        }
        if (part.empty()) continue;
        const std::size_t eq = part.find('=');
        if (eq == std::string::npos || eq == 0) {
            problem = "項目" + quoted(part) + "は「キー=値」の形にしてください";
            return std::nullopt;
        }
        address.items.push_back({part.substr(0, eq), part.substr(eq + 1)});
    }
    if (address.driver.empty()) {
        problem = "デバイス名が空です（例：demo、fx2lafw:conn=1.5）";
        return std::nullopt;
    }
    return address;
}

// The value text of `item` as the GVariant its key takes; null if it does not parse.
GVariant* variantFor(const sr_key_info& info, const std::string& text) {
    const char* s = text.c_str();
    switch (info.datatype) {
        case SR_T_UINT64: {
            std::uint64_t v = 0;
            if (sr_parse_sizestring(s, &v) != SR_OK) return nullptr;
            return g_variant_new_uint64(v);
        }
        case SR_T_STRING:
            return g_variant_new_string(s);
        case SR_T_BOOL:
            return g_variant_new_boolean(sr_parse_boolstring(s));
        case SR_T_FLOAT: {
            char* end = nullptr;
            const double v = std::strtod(s, &end);
            if (end == s || *end != '\0' || !std::isfinite(v)) return nullptr;
            return g_variant_new_double(v);
        }
        case SR_T_INT32: {
            char* end = nullptr;
            const long v = std::strtol(s, &end, 10);
            if (end == s || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return nullptr;
            return g_variant_new_int32(static_cast<gint32>(v));
        }
        case SR_T_RATIONAL_PERIOD: {
            std::uint64_t p = 0, q = 0;
            if (sr_parse_period(s, &p, &q) != SR_OK) return nullptr;
            return g_variant_new("(tt)", p, q);
        }
        case SR_T_RATIONAL_VOLT: {
            std::uint64_t p = 0, q = 0;
            if (sr_parse_voltage(s, &p, &q) != SR_OK) return nullptr;
            return g_variant_new("(tt)", p, q);
        }
        default:
            return nullptr;
    }
}

constexpr std::uint32_t kAccessBits = SR_CONF_GET | SR_CONF_SET | SR_CONF_LIST;

// Whether `keys` (as sigrok lists them, with their access bits) hold `key` with all of `access`.
bool hasKey(GArray* keys, std::uint32_t key, std::uint32_t access = 0) {
    if (keys == nullptr) return false;
    for (guint i = 0; i < keys->len; ++i) {
        const std::uint32_t entry = g_array_index(keys, std::uint32_t, i);
        if ((entry & ~kAccessBits) == key && (entry & access) == access) return true;
    }
    return false;
}

// Whether the device (group null) or one of its channel groups takes `key` with `access`; asked
// first, so that sigrok logs no failed attempt.
bool offers(const sr_dev_inst* sdi, const sr_channel_group* group, std::uint32_t key,
            std::uint32_t access) {
    GArray* keys = sr_dev_options(sr_dev_inst_driver_get(sdi), sdi, group);
    const bool listed = hasKey(keys, key);
    if (keys != nullptr) g_array_free(keys, TRUE);
    if (!listed) return false;
    const int capabilities = sr_dev_config_capabilities_list(sdi, group, key);
    return (static_cast<std::uint32_t>(capabilities) & access) == access;
}

// The supported rate nearest to `wanted` (Hz); `wanted` itself if the device gives no list.
std::uint64_t nearestRate(const sr_dev_inst* sdi, double wanted) {
    GVariant* list = nullptr;
    const auto target = static_cast<std::uint64_t>(std::max(1.0, std::round(wanted)));
    if (!offers(sdi, nullptr, SR_CONF_SAMPLERATE, SR_CONF_LIST) ||
        sr_config_list(sr_dev_inst_driver_get(sdi), sdi, nullptr, SR_CONF_SAMPLERATE, &list) !=
            SR_OK ||
        list == nullptr) {
        return target;
    }
    std::uint64_t best = target;
    gsize n = 0;
    if (GVariant* steps = g_variant_lookup_value(list, "samplerate-steps", G_VARIANT_TYPE("at"))) {
        const auto* v = static_cast<const guint64*>(g_variant_get_fixed_array(steps, &n, 8));
        if (n >= 3 && v[2] > 0) {
            const std::uint64_t clamped = std::clamp<std::uint64_t>(target, v[0], v[1]);
            const std::uint64_t k = (clamped - v[0] + v[2] / 2) / v[2];
            best = std::min(v[0] + k * v[2], v[1]);
        }
        g_variant_unref(steps);
    } else if (GVariant* rates =
                   g_variant_lookup_value(list, "samplerates", G_VARIANT_TYPE("at"))) {
        const auto* v = static_cast<const guint64*>(g_variant_get_fixed_array(rates, &n, 8));
        for (gsize i = 0; i < n; ++i) {
            const auto distance = [&](std::uint64_t r) {
                return r > target ? r - target : target - r;
            };
            if (i == 0 || distance(v[i]) < distance(best)) best = v[i];
        }
        g_variant_unref(rates);
    }
    g_variant_unref(list);
    return best;
}

// Named ranges ("20 V", "500 mV", "±10V"): the smallest one whose full scale reaches 10 V.
void chooseRangeCovering10V(const sr_dev_inst* sdi, const sr_channel_group* group) {
    GVariant* list = nullptr;
    if (!offers(sdi, group, SR_CONF_RANGE, SR_CONF_SET | SR_CONF_LIST) ||
        sr_config_list(sr_dev_inst_driver_get(sdi), sdi, group, SR_CONF_RANGE, &list) != SR_OK ||
        list == nullptr) {
        return;
    }
    std::optional<std::pair<double, std::string>> best;
    if (g_variant_is_of_type(list, G_VARIANT_TYPE_STRING_ARRAY)) {
        gsize n = 0;
        const gchar** names = g_variant_get_strv(list, &n);
        for (gsize i = 0; i < n; ++i) {
            const char* text = names[i];
            while (*text != '\0' && !(std::isdigit(static_cast<unsigned char>(*text)) != 0)) ++text;
            char* end = nullptr;
            double volts = std::strtod(text, &end);
            if (end == text) continue;
            while (*end == ' ') ++end;
            if (end[0] == 'm' && end[1] == 'V') volts /= 1000.0;
            if (volts >= 10.0 && (!best || volts < best->first)) best = {{volts, names[i]}};
        }
        g_free(names);
    }
    g_variant_unref(list);
    if (best) sr_config_set(sdi, group, SR_CONF_RANGE, g_variant_new_string(best->second.c_str()));
}

}  // namespace

// libsigrok's context, made with the board and ended with it.
struct SigrokBoard::Library {
    sr_context* context = nullptr;
    std::set<const sr_dev_driver*> initialized;

    Library() {
        sr_log_loglevel_set(SR_LOG_ERR);
        if (sr_init(&context) != SR_OK) context = nullptr;
    }
    ~Library() {
        if (context != nullptr) sr_exit(context);
    }
};

// An opened sigrok device. Shared by the board's device and the run streaming from it, so that
// it is closed only once neither needs it: after the session's thread has ended.
struct OpenedInput {
    sr_dev_inst* sdi = nullptr;
    sr_channel* channel = nullptr;  // the first analog channel: channel 0
    ~OpenedInput() {
        if (sdi != nullptr) sr_dev_close(sdi);
    }
};

struct SigrokBoard::Data final : DeviceData {
    std::shared_ptr<OpenedInput> input;
};

// One run: a sigrok session on a thread of its own, its samples in a ring.
class SigrokBoard::Stream final : public SampleStream {
public:
    Stream(SigrokBoard& board, std::shared_ptr<OpenedInput> input, std::int64_t capacity,
           Duration now)
        : board_(board),
          input_(std::move(input)),
          ring_(static_cast<std::size_t>(capacity) + kPiece),
          lastArrival_(now) {}

    ~Stream() override { finish(); }

    // Starts the session on its thread; returns once sigrok has started it (or failed to).
    std::int32_t start(std::string& problem) {
        std::promise<int> started;
        std::future<int> result = started.get_future();
        thread_ = std::thread([this, &started] { run(started); });
        const int rc = result.get();
        if (rc != SR_OK) {
            thread_.join();
            problem = std::string("取り込みを始められません：") + sr_strerror(rc);
            return kInputFailed;
        }
        return kSuccess;
    }

    std::int64_t acquired(Duration) override { return count_; }

    std::int64_t findOutside(std::int64_t first, std::int64_t count, float upper,
                             float lower) override {
        const std::int64_t end = std::min(first + count, count_);
        for (std::int64_t i = first; i < end; ++i) {
            const float v = at(i);
            if (v > upper || v < lower) return i;
        }
        return -1;
    }

    void read(std::int64_t first, std::size_t count, float* out) override {
        for (std::size_t k = 0; k < count; ++k) out[k] = at(first + static_cast<std::int64_t>(k));
    }

    void halt() override { halted_.store(true); }

    void finish() override {
        if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
        if (session_ != nullptr) sr_session_stop(session_);
        thread_.join();
        if (session_ != nullptr) {
            sr_session_destroy(session_);
            session_ = nullptr;
        }
    }

    std::int32_t failure(Duration now) override {
        if (!lost_ && !halted_.load() && now - lastArrival_ > board_.options_.stallLimit) {
            lost_ = true;
            board_.setProblemLocked(kSamplesLost, "デバイスからデータが届かなくなりました");
        }
        return lost_ ? kSamplesLost : kSuccess;
    }

    // ---- for the board, under its lock ----
    bool halted() const { return halted_.load(); }
    void append(const float* values, std::size_t n, Duration now) {
        for (std::size_t k = 0; k < n; ++k)
            ring_[index(count_ + static_cast<std::int64_t>(k))] = values[k];
        count_ += static_cast<std::int64_t>(n);
        lastArrival_ = now;
    }
    void lose() { lost_ = true; }
    const std::shared_ptr<OpenedInput>& input() const { return input_; }

private:
    std::size_t index(std::int64_t i) const {
        return static_cast<std::size_t>(i % static_cast<std::int64_t>(ring_.size()));
    }
    float at(std::int64_t i) const { return ring_[index(i)]; }

    static void onPacket(const sr_dev_inst*, const sr_datafeed_packet* packet, void* self) {
        static_cast<Stream*>(self)->packet(*packet);
    }

    void packet(const sr_datafeed_packet& packet) {
        if (packet.type == SR_DF_END) {
            if (!started_.load() || halted_.load()) return;
            board_.deliverEnd(*this);
            return;
        }
        if (packet.type != SR_DF_ANALOG || halted_.load()) return;
        const auto& analog = *static_cast<const sr_datafeed_analog*>(packet.payload);
        if (analog.meaning == nullptr || g_slist_length(analog.meaning->channels) != 1 ||
            analog.meaning->channels->data != input_->channel) {
            return;
        }
        values_.resize(analog.num_samples);
        if (sr_analog_to_float(&analog, values_.data()) != SR_OK) return;
        if (!started_.load()) {
            early_.insert(early_.end(), values_.begin(), values_.end());
            return;
        }
        if (!early_.empty()) {
            board_.deliver(*this, early_.data(), early_.size());
            early_.clear();
        }
        board_.deliver(*this, values_.data(), values_.size());
        // Stopped from here, not under the board's lock: sigrok may call back at once.
        if (halted_.load() && session_ != nullptr) sr_session_stop(session_);
    }

    void run(std::promise<int>& started) {
        // A main context of this thread's own, so that sigrok never shares the window's.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        int rc = sr_session_new(board_.library_->context, &session_);
        if (rc == SR_OK) rc = sr_session_dev_add(session_, input_->sdi);
        if (rc == SR_OK) rc = sr_session_datafeed_callback_add(session_, &Stream::onPacket, this);
        if (rc == SR_OK) rc = sr_session_start(session_);
        if (rc != SR_OK && session_ != nullptr) {
            sr_session_destroy(session_);
            session_ = nullptr;
        }
        started.set_value(rc);  // `started` is gone after this
        if (rc == SR_OK) {
            started_.store(true);
            sr_session_run(session_);
            if (!halted_.load()) board_.deliverEnd(*this);  // it ended on its own
            if (board_.options_.sessionEnded) board_.options_.sessionEnded();
        }
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    SigrokBoard& board_;
    const std::shared_ptr<OpenedInput> input_;
    std::vector<float> ring_;
    std::int64_t count_ = 0;
    Duration lastArrival_;
    bool lost_ = false;
    std::atomic<bool> halted_{false};
    std::atomic<bool> started_{false};
    sr_session* session_ = nullptr;
    std::thread thread_;
    // The session thread's own.
    std::vector<float> values_;
    std::vector<float> early_;
};

namespace {

BoardCapabilities sigrokCapabilities() {
    BoardCapabilities c = defaultBoardCapabilities();
    c.deviceNames.clear();
    // What sigrok delivers is already in volts; nothing saturates here.
    c.ranges = {{0, "±10V", -10.0, 10.0, -HUGE_VAL, HUGE_VAL}};
    c.channelCount = 1;
    return c;
}

}  // namespace

SigrokBoard::SigrokBoard(SigrokBoardOptions options)
    : BoardCore(BoardCoreOptions{
          .capabilities = sigrokCapabilities(),
          .clock = std::make_shared<SteadyClock>(),
          .poster = options.poster,
          .faultSetting = options.faultSetting,
          .events = options.events,
          .outputLine = options.outputLine ? options.outputLine : writeLineToStandardError,
      }),
      options_(std::move(options)),
      library_(std::make_unique<Library>()) {}

SigrokBoard::~SigrokBoard() {
    // Every session ends and every device closes before sigrok itself ends.
    endAllRuns();
    {
        const auto guard = lock();
        for (Device* device : devices()) removeDevice(*device);
    }
    settle();
}

BoardCore::Device* SigrokBoard::openDevice(const std::string& name, std::int32_t& code) {
    const auto fail = [&](std::int32_t c, std::string problem) -> Device* {
        code = setProblem(c, std::move(problem));
        return nullptr;
    };
    if (library_->context == nullptr) return fail(kInputFailed, "libsigrokを初期化できません");
    std::string problem;
    const auto address = parseAddress(name, problem);
    if (!address) return fail(kInputOption, problem);

    sr_dev_driver* driver = nullptr;
    for (sr_dev_driver** d = sr_driver_list(library_->context); d != nullptr && *d != nullptr;
         ++d) {
        if (address->driver == (*d)->name) driver = *d;
    }
    if (driver == nullptr) {
        return fail(kInputDriverNotFound,
                    "ドライバ" + quoted(address->driver) + "（一覧：sigrok-cli -L）");
    }
    if (library_->initialized.count(driver) == 0) {
        if (sr_driver_init(library_->context, driver) != SR_OK) {
            return fail(kInputFailed, "ドライバ" + quoted(address->driver) + "を初期化できません");
        }
        library_->initialized.insert(driver);
    }

    // Keys the driver takes when scanning go to the scan; the others are set once it is open.
    GArray* scanKeys = sr_driver_scan_options_list(driver);
    GSList* scanOptions = nullptr;
    std::vector<std::pair<const sr_key_info*, const Item*>> deviceItems;
    std::string tried = address->driver;
    for (const Item& item : address->items) {
        const sr_key_info* info = sr_key_info_name_get(SR_KEY_CONFIG, item.key.c_str());
        if (info == nullptr) {
            problem = quoted(item.key) + "はsigrokの設定項目ではありません";
            break;
        }
        if (!hasKey(scanKeys, info->key)) {
            deviceItems.emplace_back(info, &item);
            continue;
        }
        GVariant* value = variantFor(*info, item.value);
        if (value == nullptr) {
            problem = quoted(item.key + "=" + item.value) + "の値が正しくありません";
            break;
        }
        auto* option = static_cast<sr_config*>(g_malloc0(sizeof(sr_config)));
        option->key = info->key;
        option->data = g_variant_ref_sink(value);
        scanOptions = g_slist_append(scanOptions, option);
        tried += ":" + item.key + "=" + item.value;
    }
    if (scanKeys != nullptr) g_array_free(scanKeys, TRUE);
    GSList* found = problem.empty() ? sr_driver_scan(driver, scanOptions) : nullptr;
    g_slist_free_full(scanOptions, [](gpointer p) {
        auto* option = static_cast<sr_config*>(p);
        g_variant_unref(option->data);
        g_free(option);
    });
    if (!problem.empty()) return fail(kInputOption, problem);
    if (found == nullptr)
        return fail(kInputNotFound, quoted(tried) + "で探しましたが見つかりません");

    auto input = std::make_shared<OpenedInput>();
    auto* sdi = static_cast<sr_dev_inst*>(found->data);
    g_slist_free(found);
    if (const int rc = sr_dev_open(sdi); rc != SR_OK) {
        return fail(kInputFailed, quoted(tried) + "を開けません：" + sr_strerror(rc));
    }
    input->sdi = sdi;

    // Channel 0 is the first analog channel; nothing else is acquired.
    for (GSList* l = sr_dev_inst_channels_get(sdi); l != nullptr; l = l->next) {
        auto* channel = static_cast<sr_channel*>(l->data);
        const bool mine = input->channel == nullptr && channel->type == SR_CHANNEL_ANALOG;
        if (mine) input->channel = channel;
        sr_dev_channel_enable(channel, mine ? TRUE : FALSE);
    }
    if (input->channel == nullptr) return fail(kInputNoAnalogChannel, quoted(tried));

    // The channel groups that hold channel 0, the narrowest first ("A0" before "Analog").
    std::vector<const sr_channel_group*> groups;
    for (GSList* l = sr_dev_inst_channel_groups_get(sdi); l != nullptr; l = l->next) {
        const auto* group = static_cast<const sr_channel_group*>(l->data);
        if (g_slist_find(group->channels, input->channel) != nullptr) groups.push_back(group);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto* a, const auto* b) {
        return g_slist_length(a->channels) < g_slist_length(b->channels);
    });
    // Range 0 is ±10 V: on a device with volts per division or named ranges, the smallest
    // setting that covers it. Before the operator's own items, so that a vdiv or range typed
    // into the name wins.
    for (const sr_channel_group* group : groups) {
        chooseRangeCovering10V(sdi, group);
        GVariant* list = nullptr;
        GVariant* divisions = nullptr;
        if (offers(sdi, group, SR_CONF_VDIV, SR_CONF_SET | SR_CONF_LIST) &&
            offers(sdi, group, SR_CONF_NUM_VDIV, SR_CONF_GET) &&
            sr_config_list(driver, sdi, group, SR_CONF_VDIV, &list) == SR_OK &&
            sr_config_get(driver, sdi, group, SR_CONF_NUM_VDIV, &divisions) == SR_OK) {
            const double count = g_variant_is_of_type(divisions, G_VARIANT_TYPE_INT32)
                                     ? g_variant_get_int32(divisions)
                                     : 10.0;
            std::optional<std::pair<std::uint64_t, std::uint64_t>> best;
            GVariantIter iter;
            g_variant_iter_init(&iter, list);
            std::uint64_t p = 0, q = 0;
            while (g_variant_iter_next(&iter, "(tt)", &p, &q)) {
                if (q == 0 || static_cast<double>(p) / static_cast<double>(q) * count < 20.0)
                    continue;
                if (!best || p * best->second < best->first * q) best = {{p, q}};
            }
            if (best) {
                sr_config_set(sdi, group, SR_CONF_VDIV,
                              g_variant_new("(tt)", best->first, best->second));
            }
        }
        if (list != nullptr) g_variant_unref(list);
        if (divisions != nullptr) g_variant_unref(divisions);
    }

    for (const auto& [info, item] : deviceItems) {
        GVariant* value = variantFor(*info, item->value);
        if (value == nullptr) {
            return fail(kInputOption,
                        quoted(item->key + "=" + item->value) + "の値が正しくありません");
        }
        g_variant_ref_sink(value);
        bool set = offers(sdi, nullptr, info->key, SR_CONF_SET) &&
                   sr_config_set(sdi, nullptr, info->key, value) == SR_OK;
        for (std::size_t i = 0; !set && i < groups.size(); ++i) {
            set = offers(sdi, groups[i], info->key, SR_CONF_SET) &&
                  sr_config_set(sdi, groups[i], info->key, value) == SR_OK;
        }
        g_variant_unref(value);
        if (!set) {
            return fail(kInputOption,
                        quoted(item->key + "=" + item->value) + "はこのデバイスに設定できません");
        }
    }

    const auto guard = lock();
    auto data = std::make_unique<Data>();
    data->input = std::move(input);
    return &addDevice(name + "#" + std::to_string(++openCount_), std::move(data));
}

void SigrokBoard::closeDevice(Device& device) {
    // The device closes once its run's session has ended (see OpenedInput).
    removeDevice(device);
}

std::int32_t SigrokBoard::startStream(Device& device, const RunSettings& settings,
                                      std::unique_ptr<SampleStream>& stream) {
    const auto& input = static_cast<Data&>(*device.data).input;
    const double wanted = 1e6 / static_cast<double>(settings.clockMicroseconds);
    const std::uint64_t rate = nearestRate(input->sdi, wanted);
    // A device without a rate setting samples at its own pace: 0.
    const double rateSet = offers(input->sdi, nullptr, SR_CONF_SAMPLERATE, SR_CONF_SET) &&
                                   sr_config_set(input->sdi, nullptr, SR_CONF_SAMPLERATE,
                                                 g_variant_new_uint64(rate)) == SR_OK
                               ? static_cast<double>(rate)
                               : 0.0;
    auto made =
        std::make_unique<Stream>(*this, input, capabilities().memorySamples, clock()->now());
    std::string problem;
    const std::int32_t rc = made->start(problem);
    if (rc != kSuccess) {
        setProblemLocked(rc, problem);
        return rc;
    }
    stream = std::move(made);
    if (options_.sessionStarted) options_.sessionStarted(rateSet);
    return kSuccess;
}

BoardCore::Run* SigrokBoard::runOf(Stream& stream) {
    for (Device* device : devices()) {
        if (device->run && device->run->stream.get() == &stream) return &*device->run;
    }
    return nullptr;
}

void SigrokBoard::deliver(Stream& stream, const float* values, std::size_t count) {
    for (std::size_t done = 0; done < count && !stream.halted();) {
        const std::size_t n = std::min(kPiece, count - done);
        {
            const auto guard = lock();
            Run* run = runOf(stream);
            if (run == nullptr || stream.halted()) return;
            const Duration now = clock()->now();
            stream.append(values + done, n, now);
            if (options_.sampleTap) options_.sampleTap(values + done, n);
            storedCount(*run, now);  // checks every new sample; ends the run at its count
        }
        postOwed();
        done += n;
    }
}

void SigrokBoard::deliverEnd(Stream& stream) {
    const auto guard = lock();
    if (runOf(stream) == nullptr || stream.halted()) return;
    stream.lose();
    setProblemLocked(kSamplesLost, "デバイスが取り込みを終えました（外れたか、止まりました）");
}

std::unique_ptr<AioDriver> makeSigrokBoard() {
    SigrokBoardOptions options;
    options.poster = [](HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
        ::PostMessage(hWnd, message, wParam, lParam);
    };
    return std::make_unique<SigrokBoard>(std::move(options));
}

}  // namespace quorvel
