#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The tree that unpacking entries makes, as paths only: where a file would
// meet a folder of the same path (or the other way round), unpacking fails,
// and this says so before anything is written. One node a name, so a name
// thousands of levels deep takes room and time in proportion to its length.
// Names compare as the platform's file system compares them: without regard
// to case on Windows.
namespace twk {

class UnpackedTree {
  public:
    // The folders of the first `count` components (safe_entry_components),
    // as unpacking creates them; fails with the file system's error where a
    // file is in the way.
    void add_folders(const std::vector<std::string>& components, std::size_t count);

    // A file entry; whether no earlier entry wrote that path (a later one
    // replaces the file). Fails with the file system's error where a file or
    // folder is in the way.
    bool add_file(const std::vector<std::string>& components);

    // How many folders unpacking creates.
    std::uintmax_t folders() const { return folders_; }

  private:
    enum class Kind { folder, file };
    struct Node {
        std::size_t id;
        Kind kind;
    };

    std::size_t add_folders_below(const std::vector<std::string>& components, std::size_t count);

    std::map<std::pair<std::size_t, std::string>, Node> nodes_;
    std::size_t next_id_ = 1;  // 0 is the root
    std::uintmax_t folders_ = 0;
};

}  // namespace twk
