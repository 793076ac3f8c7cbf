#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

// The byte form of the system's record files (history, pending transfers): one
// compact JSON array, with "/" inside texts written as "\/" as the platform's
// encoder does, so the files match what earlier versions wrote. Readers accept
// both forms.
namespace JsonArrayFile {

QByteArray encode(const nlohmann::json &array);

// Parses a whole file; throws nlohmann::json::exception or std::runtime_error when
// the bytes are not a JSON array.
nlohmann::json decode(const QByteArray &bytes);

}
