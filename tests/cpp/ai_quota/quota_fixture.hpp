#pragma once
// A temporary home folder for the quota store, with XDG_CONFIG_HOME unset so that the store
// lives in <home>/.config/nimbalo.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ai_quota/records.hpp"
#include "ai_quota/store.hpp"
#include "support/temp_dir.hpp"

namespace nimbalo::ai_quota::testing {

class QuotaHome {
  public:
    QuotaHome() : xdg_("XDG_CONFIG_HOME", nullptr) {}
    const std::filesystem::path& home() const { return dir_.path(); }
    std::filesystem::path store_path() const { return quota_store_path(dir_.path()); }
    void write_store(const std::string& text) const {
        std::filesystem::create_directories(store_path().parent_path());
        std::ofstream(store_path(), std::ios::binary) << text;
    }
    std::string read_store() const {
        std::ifstream in(store_path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    nimbalo::testing::ScopedEnv xdg_;
    nimbalo::testing::TempDir dir_;
};

inline QuotaItem item(std::string id, double pct = 50, bool known = true) {
    QuotaItem it;
    it.id = std::move(id);
    it.name = it.id;
    it.remaining_pct = pct;
    it.quota_known = known;
    return it;
}

}  // namespace nimbalo::ai_quota::testing
