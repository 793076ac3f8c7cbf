#include "ToolArgumentTypes.h"

#include "JsonText.h"

namespace ToolArgumentTypes {
namespace {

using Json = nlohmann::json;

std::string typeOf(const Json &schema)
{
    const auto type = schema.find("type");
    return type != schema.end() && type->is_string() ? type->get<std::string>() : std::string();
}

bool matches(const Json &schema, const Json &value)
{
    const std::string type = typeOf(schema);
    if (type == "string")
        return value.is_string();
    if (type == "boolean")
        return value.is_boolean();
    if (type == "integer")
        return JsonText::isIntegerNumber(value);
    if (type == "number")
        return value.is_number();
    if (type == "object")
        return value.is_object();
    if (type == "array") {
        if (!value.is_array())
            return false;
        const auto items = schema.find("items");
        if (items == schema.end())
            return true;
        for (const Json &item : value)
            if (!matches(*items, item))
                return false;
        return true;
    }
    return true; // a schema without a type takes any value
}

std::string described(const Json &schema)
{
    const std::string type = typeOf(schema);
    if (type == "string")
        return "um texto";
    if (type == "boolean")
        return "verdadeiro ou falso";
    if (type == "integer")
        return "um número inteiro";
    if (type == "number")
        return "um número";
    if (type == "object")
        return "um objeto";
    const auto items = schema.find("items");
    if (items != schema.end() && typeOf(*items) == "string")
        return "uma lista de textos";
    return "uma lista";
}

} // namespace

std::optional<std::string> firstMismatch(const nlohmann::json &inputSchema, const nlohmann::json &arguments)
{
    const auto properties = inputSchema.find("properties");
    if (properties == inputSchema.end() || !properties->is_object() || !arguments.is_object())
        return std::nullopt;
    for (const auto &[name, property] : properties->items()) {
        const auto value = arguments.find(name);
        if (value == arguments.end() || value->is_null() || matches(property, *value))
            continue;
        return "Parâmetros inválidos: o argumento " + name + " deve ser " + described(property) + ".";
    }
    return std::nullopt;
}

} // namespace ToolArgumentTypes
