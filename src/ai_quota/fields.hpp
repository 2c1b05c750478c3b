#pragma once
// Reading a record's members from a JSON value with checked types: the quota store, pages'
// items and the strict records of other tools' files share these rules.
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace nimbalo::ai_quota::fields {

inline std::string describe(const OrderedJson& v) {
    switch (v.type()) {
        case OrderedJson::value_t::null:
            return "null";
        case OrderedJson::value_t::boolean:
            return "a boolean";
        case OrderedJson::value_t::number_integer:
        case OrderedJson::value_t::number_unsigned:
            return "integer " + v.dump();
        case OrderedJson::value_t::number_float:
            return "number " + v.dump();
        case OrderedJson::value_t::string:
            return "a string";
        case OrderedJson::value_t::array:
            return "an array";
        case OrderedJson::value_t::object:
            return "an object";
        default:
            return "a value";
    }
}

// The members of one record, looked up by field index, from an object or a positional array.
class Fields {
  public:
    static std::expected<Fields, std::string> open(const OrderedJson& value,
                                                   std::string_view record,
                                                   std::span<const std::string_view> names,
                                                   bool objects_only = false) {
        Fields f(record, names);
        if (value.is_array() && objects_only)
            return std::unexpected(std::string(record) +
                                   ": invalid type: an array, expected an object");
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                for (std::size_t i = 0; i < names.size(); ++i)
                    if (names[i] == it.key()) f.slots_[i] = &it.value();
            }
        } else if (value.is_array()) {
            if (value.size() > names.size())
                return std::unexpected(std::string(record) + ": invalid length " +
                                       std::to_string(value.size()) + ", expected at most " +
                                       std::to_string(names.size()) + " elements");
            for (std::size_t i = 0; i < value.size(); ++i) f.slots_[i] = &value[i];
        } else {
            return std::unexpected(std::string(record) + ": invalid type: " + describe(value) +
                                   ", expected an object");
        }
        return f;
    }

    std::expected<void, std::string> text(std::size_t i, std::string& out) const {
        return take(
            i, "a string", [](const OrderedJson& v) { return v.is_string(); },
            [&](const OrderedJson& v) { out = v.get<std::string>(); });
    }
    std::expected<void, std::string> boolean(std::size_t i, bool& out) const {
        return take(
            i, "a boolean", [](const OrderedJson& v) { return v.is_boolean(); },
            [&](const OrderedJson& v) { out = v.get<bool>(); });
    }
    // A float member; null (a non-finite value as written) reads as 0.
    std::expected<void, std::string> number(std::size_t i, double& out) const {
        if (slots_[i] && slots_[i]->is_null()) {
            out = 0;
            return {};
        }
        return take(
            i, "a number", [](const OrderedJson& v) { return v.is_number(); },
            [&](const OrderedJson& v) { out = v.get<double>(); });
    }
    // A float member that may not be null.
    std::expected<void, std::string> strict_number(std::size_t i, double& out) const {
        return take(
            i, "a number", [](const OrderedJson& v) { return v.is_number(); },
            [&](const OrderedJson& v) { out = v.get<double>(); });
    }
    // A text member that may be null (absent).
    std::expected<void, std::string> optional_text(std::size_t i,
                                                   std::optional<std::string>& out) const {
        if (!slots_[i] || slots_[i]->is_null()) return {};
        std::string v;
        if (auto r = text(i, v); !r) return r;
        out = std::move(v);
        return {};
    }
    bool present(std::size_t i) const { return slots_[i] != nullptr; }
    const OrderedJson* slot(std::size_t i) const { return slots_[i]; }
    template <class T>
    std::expected<void, std::string> whole(std::size_t i, T& out) const {
        constexpr auto max = std::numeric_limits<T>::max();
        std::string expected = "an unsigned integer up to " + std::to_string(max);
        return take(
            i, expected,
            [](const OrderedJson& v) {
                // Built values hold non-negative whole numbers as signed integers.
                return (v.is_number_unsigned() ||
                        (v.is_number_integer() && v.get<std::int64_t>() >= 0)) &&
                       v.get<std::uint64_t>() <= max;
            },
            [&](const OrderedJson& v) { out = static_cast<T>(v.get<std::uint64_t>()); });
    }
    std::expected<void, std::string> optional_whole(std::size_t i,
                                                    std::optional<std::uint64_t>& out) const {
        if (!slots_[i] || slots_[i]->is_null()) return {};
        std::uint64_t v = 0;
        if (auto r = whole(i, v); !r) return r;
        out = v;
        return {};
    }
    std::expected<void, std::string> optional_number(std::size_t i,
                                                     std::optional<double>& out) const {
        if (!slots_[i] || slots_[i]->is_null()) return {};
        double v = 0;
        if (auto r = number(i, v); !r) return r;
        out = v;
        return {};
    }
    template <class T, class Read>
    std::expected<void, std::string> optional_record(std::size_t i, std::optional<T>& out,
                                                     Read read) const {
        if (!slots_[i] || slots_[i]->is_null()) return {};
        auto r = read(*slots_[i]);
        if (!r) return std::unexpected(std::string(record_) + "." + r.error());
        out = std::move(*r);
        return {};
    }
    // A record member that may be left out but is never null.
    template <class T, class Read>
    std::expected<void, std::string> record(std::size_t i, T& out, Read read) const {
        if (!slots_[i]) return {};
        auto r = read(*slots_[i]);
        if (!r) return std::unexpected(std::string(record_) + "." + r.error());
        out = std::move(*r);
        return {};
    }
    template <class Read>
    std::expected<void, std::string> list(std::size_t i, Read read) const {
        const OrderedJson* v = slots_[i];
        if (!v) return {};
        if (!v->is_array()) return mismatch(i, "an array");
        for (const auto& element : *v) {
            auto r = read(element);
            if (!r) return std::unexpected(std::string(record_) + "." + r.error());
        }
        return {};
    }

  private:
    Fields(std::string_view record, std::span<const std::string_view> names)
        : record_(record), names_(names), slots_(names.size(), nullptr) {}

    std::unexpected<std::string> mismatch(std::size_t i, std::string_view expected) const {
        return std::unexpected(std::string(record_) + "." + std::string(names_[i]) +
                               ": invalid type: " + describe(*slots_[i]) + ", expected " +
                               std::string(expected));
    }
    template <class Check, class Get>
    std::expected<void, std::string> take(std::size_t i, std::string_view expected, Check check,
                                          Get get) const {
        const OrderedJson* v = slots_[i];
        if (!v) return {};
        if (!check(*v)) return mismatch(i, expected);
        get(*v);
        return {};
    }

    std::string_view record_;
    std::span<const std::string_view> names_;
    std::vector<const OrderedJson*> slots_;
};

#define FIELD_TRY(expr)                                                \
    do {                                                               \
        if (auto r_ = (expr); !r_) return std::unexpected(r_.error()); \
    } while (false)

}  // namespace nimbalo::ai_quota::fields
