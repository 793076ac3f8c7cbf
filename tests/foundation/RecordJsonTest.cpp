#include "foundation/RecordJson.h"

#include <gtest/gtest.h>

using RecordJson::Json;

TEST(RecordJson, DatesCountSecondsFrom2001)
{
    const QDateTime reference = QDateTime::fromString(QStringLiteral("2001-01-01T00:00:00Z"), Qt::ISODate);
    EXPECT_DOUBLE_EQ(RecordJson::secondsSinceReferenceDate(reference), 0.0);
    EXPECT_EQ(RecordJson::dateFromReferenceSeconds(0), reference);
    const QDateTime later = reference.addMSecs(86'400'500);
    EXPECT_DOUBLE_EQ(RecordJson::secondsSinceReferenceDate(later), 86400.5);
    EXPECT_EQ(RecordJson::dateFromReferenceSeconds(86400.5), later);
}

TEST(RecordJson, UuidsAreUppercaseAndStrict)
{
    const QUuid uuid = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    EXPECT_EQ(RecordJson::uuidText(uuid), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(RecordJson::parseUuid(QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")), uuid);
    EXPECT_FALSE(RecordJson::parseUuid(QStringLiteral("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")));
    EXPECT_FALSE(RecordJson::parseUuid(QStringLiteral("not-a-uuid")));
}

TEST(RecordJson, OptionalsAreLeftOutAndNullReadsAsAbsent)
{
    Json object = Json::object();
    RecordJson::putOptional<QString>(object, "localPath", std::nullopt);
    RecordJson::putOptional<qint64>(object, "size", qint64(1'700'000'000'123'456'789));
    EXPECT_FALSE(object.contains("localPath"));

    const Json parsed = Json::parse(object.dump());
    EXPECT_EQ(RecordJson::optionalInt64(parsed, "size"), qint64(1'700'000'000'123'456'789));
    EXPECT_EQ(RecordJson::optionalString(Json::parse(R"({"a":null})"), "a"), std::nullopt);
}

TEST(RecordJson, MissingOrMistypedRequiredKeysFail)
{
    const Json object = Json::parse(R"({"name":"x","size":"12","id":"bad","extra":[1]})");
    EXPECT_EQ(RecordJson::requiredString(object, "name"), QStringLiteral("x"));
    EXPECT_THROW(RecordJson::requiredString(object, "missing"), RecordJson::DecodeError);
    EXPECT_THROW(RecordJson::requiredInt64(object, "size"), RecordJson::DecodeError);
    EXPECT_THROW(RecordJson::optionalInt64(object, "size"), RecordJson::DecodeError);
    EXPECT_THROW(RecordJson::requiredUuid(object, "id"), RecordJson::DecodeError);
    EXPECT_THROW(RecordJson::requiredInt64(Json::parse(R"({"n":1.5})"), "n"), RecordJson::DecodeError);
}

TEST(RecordJson, BoundedParseRefusesDeepNestingAndSyntaxErrors)
{
    EXPECT_EQ(RecordJson::parseBounded(R"({"a": [1, {"b": [2]}]})"), RecordJson::Json::parse(R"({"a": [1, {"b": [2]}]})"));
    EXPECT_FALSE(RecordJson::parseBounded(QByteArray(64, '[') + QByteArray(64, ']')).is_discarded());
    EXPECT_TRUE(RecordJson::parseBounded(QByteArray(66, '[') + QByteArray(66, ']')).is_discarded());
    // Deep enough to overflow the stack if the value were built.
    EXPECT_TRUE(RecordJson::parseBounded(QByteArray(300000, '[') + QByteArray(300000, ']')).is_discarded());
    EXPECT_TRUE(RecordJson::parseBounded("{\"a\": ").is_discarded());
    EXPECT_TRUE(RecordJson::parseBounded("").is_discarded());
}
