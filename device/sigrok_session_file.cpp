// Session files through libsigrok's "srzip" output module: the module is handed a device of
// our own with one analog channel, the rate as a meta packet, and the block as one analog
// packet, as a driver's session would hand them, and writes the file itself.
#include <libsigrok/libsigrok.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "device/session_file.h"

namespace quorvel {
namespace {

// The device the module reads the channel from. libsigrok has no public way to free a device
// made by hand, so one is made for the process and its channel renamed for each file.
struct OwnDevice {
    sr_dev_inst* device = nullptr;
    sr_channel* channel = nullptr;
};

OwnDevice& ownDevice() {
    static OwnDevice own = [] {
        OwnDevice d;
        d.device = sr_dev_inst_user_new("Quorvel", "capture", nullptr);
        if (d.device != nullptr &&
            sr_dev_inst_channel_add(d.device, 0, SR_CHANNEL_ANALOG, "CH0") == SR_OK) {
            GSList* channels = sr_dev_inst_channels_get(d.device);
            if (channels != nullptr) d.channel = static_cast<sr_channel*>(channels->data);
        }
        return d;
    }();
    return own;
}
std::mutex ownDeviceMutex;

// A folder only this call uses, removed with what is in it when the call ends.
class PrivateFolder {
public:
    PrivateFolder() {
        std::error_code ec;
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / "quorvel-sr-XXXXXX").string();
        if (ec) pattern = "/tmp/quorvel-sr-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        } else {
            m_error = errno;
        }
    }
    ~PrivateFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::string& path() const { return m_path; }
    int error() const { return m_error; }

private:
    std::string m_path;
    int m_error = 0;
};

bool hostIsBigEndian() {
    const std::uint16_t one = 1;
    unsigned char first = 0;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

int send(const sr_output* output, int type, const void* payload) {
    sr_datafeed_packet packet{};
    packet.type = static_cast<std::uint16_t>(type);
    packet.payload = payload;
    GString* out = nullptr;
    const int result = sr_output_send(output, &packet, &out);
    if (out != nullptr) g_string_free(out, TRUE);
    return result;
}

// Feeds the module a whole session: header, rate, the block, end.
int feed(const sr_output* output, sr_channel* channel, std::uint64_t rate,
         std::span<const float> values) {
    sr_datafeed_header header{};
    header.feed_version = 1;
    int result = send(output, SR_DF_HEADER, &header);
    if (result == SR_OK && rate > 0) {
        sr_config config{};
        config.key = SR_CONF_SAMPLERATE;
        config.data = g_variant_ref_sink(g_variant_new_uint64(rate));
        sr_datafeed_meta meta{};
        meta.config = g_slist_append(nullptr, &config);
        result = send(output, SR_DF_META, &meta);
        g_slist_free(meta.config);
        g_variant_unref(config.data);
    }
    if (result == SR_OK) {
        std::vector<float> data(values.begin(), values.end());
        sr_analog_encoding encoding{};
        encoding.unitsize = sizeof(float);
        encoding.is_signed = TRUE;
        encoding.is_float = TRUE;
        encoding.is_bigendian = hostIsBigEndian() ? TRUE : FALSE;
        encoding.digits = 3;  // the capture file's three decimals
        encoding.is_digits_decimal = TRUE;
        encoding.scale = {1, 1};
        encoding.offset = {0, 1};
        sr_analog_meaning meaning{};
        meaning.mq = SR_MQ_VOLTAGE;
        meaning.unit = SR_UNIT_VOLT;
        meaning.mqflags = SR_MQFLAG_DC;
        meaning.channels = g_slist_append(nullptr, channel);
        sr_analog_spec precision{};
        precision.spec_digits = 3;
        // In the library's field order: data, sample count, encoding, meaning, precision.
        sr_datafeed_analog analog{data.data(), static_cast<std::uint32_t>(data.size()), &encoding,
                                  &meaning, &precision};
        result = send(output, SR_DF_ANALOG, &analog);
        g_slist_free(meaning.channels);
    }
    if (result == SR_OK) result = send(output, SR_DF_END, nullptr);
    return result;
}

}  // namespace

bool sessionFilesAvailable() { return true; }

SessionFile sigrokSessionFile(std::string_view channelName, std::uint64_t sampleRateHz,
                              std::span<const float> values) {
    SessionFile file;
    char id[] = "srzip";
    const sr_output_module* module = sr_output_find(id);
    if (module == nullptr) {
        file.problem = SessionFileProblem::NoModule;
        return file;
    }
    const PrivateFolder folder;
    if (folder.path().empty()) {
        file.problem = SessionFileProblem::TempFolder;
        file.errorNumber = folder.error();
        return file;
    }
    const std::string path = folder.path() + "/capture.sr";

    const std::lock_guard guard(ownDeviceMutex);
    OwnDevice& own = ownDevice();
    if (own.channel == nullptr) {
        file.problem = SessionFileProblem::Refused;
        return file;
    }
    const std::string name = channelName.empty() ? std::string("CH0") : std::string(channelName);
    sr_dev_channel_name_set(own.channel, name.c_str());
    const sr_output* output = sr_output_new(module, nullptr, own.device, path.c_str());
    if (output == nullptr) {
        file.problem = SessionFileProblem::Refused;
        return file;
    }
    const int fed = feed(output, own.channel, sampleRateHz, values);
    const int freed = sr_output_free(output);  // the module finishes the file here
    if (fed != SR_OK || freed != SR_OK) {
        file.problem = SessionFileProblem::Refused;
        file.errorNumber = fed != SR_OK ? fed : freed;
        return file;
    }
    // The folder is ours alone: what lies there is the module's file.
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) in.setstate(std::ios::failbit);
    if (!in || bytes.empty()) {
        file.problem = SessionFileProblem::Unreadable;
        return file;
    }
    file.bytes = std::move(bytes);
    return file;
}

}  // namespace quorvel
