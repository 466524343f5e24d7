/*
 * Turns hex text into bytes and reads two kinds of NIST text file into lists of test cases. Both
 * readers go line by line: a heading line opens a new case, and the value lines after it fill the
 * last case in the list, so a value needs a heading before it. Values pass through the hex
 * functions on the way. Bad input is recorded as a non-fatal test failure and the functions still
 * return, so a caller that needs data must check for an empty result itself.
 */
#include "vectors.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vectors {

Bytes bytes(std::string_view hex) {
    Bytes out;
    // Holds the high digit of a byte until its partner arrives, with -1 for none. For "4e" it
    // holds 4, and then 4 << 4 | 14 gives 0x4e.
    int pending = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // One bad character discards the bytes gathered so far, so the caller gets an empty result
        // and not a partial one.
        if (v < 0) {
            ADD_FAILURE() << "not hex: " << hex;
            return {};
        }
        if (pending < 0) {
            pending = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(pending << 4 | v));
            pending = -1;
        }
    }
    // The unpaired digit is dropped after the failure is recorded, and the complete bytes before
    // it are still returned.
    if (pending >= 0) ADD_FAILURE() << "odd number of hex digits: " << hex;
    return out;
}

Block block(std::string_view hex) {
    const Bytes b = bytes(hex);
    Block out{};
    // A wrong length returns a block of zeros along with the failure, so the caller goes on with a
    // defined value.
    if (b.size() != out.size()) {
        ADD_FAILURE() << "not 8 bytes: " << hex;
        return out;
    }
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

std::string hex(const std::uint8_t* data, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < size; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

std::string folder() { return TALVERN_VECTORS_DIR; }

std::vector<Record> read_rsp(const std::string& name) {
    std::vector<Record> records;
    const std::string path = folder() + "/cavp/" + name;
    std::ifstream file(path);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return records;
    }
    // A section heading sets the direction for the records that follow, until the next heading
    // changes it.
    bool encrypt = true;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the files use CRLF
        if (line.empty() || line[0] == '#') continue;
        if (line == "[ENCRYPT]" || line == "[DECRYPT]") {
            encrypt = line == "[ENCRYPT]";
            continue;
        }
        const auto eq = line.find(" = ");
        if (eq == std::string::npos) {
            ADD_FAILURE() << path << ": unexpected line: " << line;
            continue;
        }
        const std::string field = line.substr(0, eq), value = line.substr(eq + 3);
        if (field == "COUNT") {
            // COUNT opens a record, which takes the direction in force at that moment. Later
            // fields go into this last record.
            records.push_back(Record{encrypt, std::stoi(value), {}, {}, {}, {}, {}, {}});
            continue;
        }
        if (records.empty()) {
            ADD_FAILURE() << path << ": field before COUNT: " << line;
            continue;
        }
        Record& r = records.back();
        // True for PLAINTEXT when encrypting and for CIPHERTEXT when decrypting. Its value for
        // other field names is not used.
        const bool is_input = (field == "PLAINTEXT") == r.encrypt;
        if (field == "KEYs") r.key1 = r.key2 = r.key3 = block(value);
        else if (field == "KEY1") r.key1 = block(value);
        else if (field == "KEY2") r.key2 = block(value);
        else if (field == "KEY3") r.key3 = block(value);
        else if (field == "IV") r.iv = bytes(value);
        else if (field == "PLAINTEXT" || field == "CIPHERTEXT") (is_input ? r.input : r.output) = bytes(value);
        else ADD_FAILURE() << path << ": unknown field: " << line;
    }
    return records;
}

std::vector<Example> read_example(const std::string& name) {
    std::vector<Example> cases;
    const std::string path = folder() + "/examples/" + name;
    std::ifstream file(path);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return cases;
    }
    auto is_hex_line = [](const std::string& l) {
        return !l.empty() && l.find_first_not_of("0123456789ABCDEFabcdef ") == std::string::npos;
    };
    std::string line, field;  // field: the value the following hex lines belong to
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find("-TDES (") != std::string::npos) {
            cases.push_back(Example{line, line.rfind("CBC", 0) == 0, line.find("Encryption") != std::string::npos,
                                    {}, {}, {}, {}, {}, {}});
            field.clear();
        } else if (line.size() > 3 && line.compare(line.size() - 3, 3, " is") == 0) {
            // Drops the " is" ending, so a line reading "Ciphertext is" makes Ciphertext the
            // current field.
            field = line.substr(0, line.size() - 3);
        } else if (!field.empty() && !cases.empty() && is_hex_line(line)) {
            Example& e = cases.back();
            const Bytes value = bytes(line);
            Bytes* target = field == "IV" ? &e.iv : field == "Plaintext" ? &e.plaintext
                          : field == "Ciphertext" ? &e.ciphertext : nullptr;
            // Texts may run over several lines and are appended. A key must fit on one line, since
            // block() wants exactly eight bytes.
            if (target) target->insert(target->end(), value.begin(), value.end());
            else if (field == "Key1") e.key1 = block(line);
            else if (field == "Key2") e.key2 = block(line);
            else if (field == "Key3") e.key3 = block(line);
            else ADD_FAILURE() << path << ": unknown field " << field;
        } else {
            // A line of another kind ends the field, so hex-looking lines further down are not
            // added to it.
            field.clear();
        }
    }
    return cases;
}

}  // namespace vectors
