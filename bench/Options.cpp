/*
 * Parses arguments into a map from name to optional value. The typed getters look a name up, mark
 * it used, and validate its value. Values are checked only when a getter asks for them.
 * RejectUnused must come after all of a mode's look-ups, since it rejects any name no getter
 * marked.
 */
#include "bench/Options.h"

#include <charconv>

namespace tessel::bench {

namespace {
double ParseSeconds(const std::string& name, const std::string& text, double max) {
    std::size_t used = 0;
    double s = -1;
    try {
        // stod throws when the text holds no number or one out of range; both cases reach the
        // error with used at 0.
        s = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole text must parse and lie above 0 and at most max; !(s > 0) also rejects NaN. "2.5"
    // passes, while "2.5s" fails because used is 3.
    if (used != text.size() || !(s > 0) || s > max)
        throw UsageError("--" + name + " must be a number of seconds above 0 and at most " +
                         std::to_string(static_cast<long>(max)));
    return s;
}
}  // namespace

Options::Options(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto& a = args[i];
        // Each argument must start with "--" and carry a name of at least one character.
        if (a.rfind("--", 0) != 0 || a.size() < 3) throw UsageError("unexpected argument: " + a);
        auto eq = a.find('=');
        if (eq != std::string::npos) {
            // A later occurrence of a name overwrites an earlier one.
            values_[a.substr(2, eq - 2)] = a.substr(eq + 1);
        } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
            values_[a.substr(2)] = args[++i];
        } else {
            values_[a.substr(2)] = std::nullopt;
        }
    }
}

const std::string* Options::Find(const std::string& name) {
    // Marked used even when it is absent or malformed.
    used_.insert(name);
    auto it = values_.find(name);
    if (it == values_.end()) return nullptr;
    if (!it->second) throw UsageError("--" + name + " needs a value");
    return &*it->second;
}

std::string Options::Text(const std::string& name, const std::string& fallback) {
    auto v = Find(name);
    return v ? *v : fallback;
}

long Options::Number(const std::string& name, long fallback, long min, long max) {
    auto v = Find(name);
    if (!v) return fallback;
    long n = 0;
    auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
    // The digits must fill the whole value: "12x" is rejected.
    if (ec != std::errc{} || end != v->data() + v->size() || n < min || n > max)
        throw UsageError("--" + name + " must be a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max));
    return n;
}

std::chrono::milliseconds Options::Duration(const std::string& name, double fallbackSeconds, double max) {
    auto v = Find(name);
    double s = fallbackSeconds;
    if (v) s = ParseSeconds(name, *v, max);
    // Truncated to whole milliseconds: 2.5 seconds becomes 2500 ms.
    return std::chrono::milliseconds(static_cast<long long>(s * 1000));
}

bool Options::Flag(const std::string& name) {
    used_.insert(name);
    auto it = values_.find(name);
    if (it == values_.end()) return false;
    // A flag given a value, such as --stdin=1, is rejected.
    if (it->second) throw UsageError("--" + name + " takes no value");
    return true;
}

void Options::RejectUnused() const {
    for (auto& [name, value] : values_)
        if (!used_.count(name)) throw UsageError("unknown option --" + name);
}

}  // namespace tessel::bench
