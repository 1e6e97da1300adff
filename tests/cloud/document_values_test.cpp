/*
 * Pins down how document fields in typed JSON, where each value is wrapped in an object whose key
 * names its kind, are turned into plain values and back. Decoding takes an object of named fields
 * and gives an ordered list of name and value pairs; encoding goes the other way. The cases
 * separate three outcomes: a value that decodes, a field that is dropped without error, and input
 * that makes the whole decode throw. Timestamps are cut to whole milliseconds in both directions,
 * so a round trip is exact only for values that have nothing finer.
 */
#include "cloud/document_values.h"

#include <gtest/gtest.h>

using namespace varnhold;

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

} // namespace

TEST(DocumentValues, EveryTypedValueDecodesToItsPlainValue)
{
    struct Case {
        const char* value;
        DocumentValue expected;
    };
    // The smallest qint64 is included because its digits without the sign, 9223372036854775808,
    // are one above the largest qint64, so reading the digits first and negating afterwards would
    // overflow. In the list case, elements with no plain value become null instead of vanishing,
    // which keeps the later elements at their positions.
    const Case cases[] = {
        {R"J({"nullValue": null})J", DocumentValue()},
        {R"J({"stringValue": "Gladius"})J", DocumentValue(QStringLiteral("Gladius"))},
        {R"J({"integerValue": "42"})J", DocumentValue(qint64(42))},
        {R"J({"integerValue": "-9223372036854775808"})J", DocumentValue(std::numeric_limits<qint64>::min())},
        {R"J({"doubleValue": 1.5})J", DocumentValue(1.5)},
        {R"J({"booleanValue": true})J", DocumentValue(true)},
        {R"J({"mapValue": {"fields": {"b": {"integerValue": "2"}, "a": {"booleanValue": false}}}})J",
         DocumentValue(DocumentMap{{QStringLiteral("b"), qint64(2)}, {QStringLiteral("a"), false}})},
        {R"J({"mapValue": {"fields": {}}})J", DocumentValue(DocumentMap{})},
        {R"J({"arrayValue": {"values": [{"stringValue": "x"}, {"arrayValue": {"values": []}},
            {"mapValue": {"fields": {"k": {"nullValue": null}}}}, {"timestampValue": "1970-01-01T00:00:01Z"},
            {"mapValue": {}}, {"referenceValue": "projects/p"}]}})J",
         DocumentValue(DocumentList{QStringLiteral("x"), DocumentValue(), DocumentMap{{QStringLiteral("k"), DocumentValue()}},
                                    Timestamp{1, 0}, DocumentValue(), DocumentValue()})},
        // Nine fraction digits: the first three count, the rest never do.
        {R"J({"timestampValue": "2024-03-01T14:05:09.123456789Z"})J", DocumentValue(Timestamp{1709301909, 123'000'000})},
        {R"J({"timestampValue": "2024-03-01T15:05:09.999999999+01:00"})J", DocumentValue(Timestamp{1709301909, 999'000'000})},
        {R"J({"timestampValue": "1969-12-31T23:59:59.999Z"})J", DocumentValue(Timestamp{-1, 999'000'000})},
        // The first key in the fixed order decides.
        {R"J({"integerValue": "7", "stringValue": "seven"})J", DocumentValue(QStringLiteral("seven"))},
    };
    for (const Case& c : cases) {
        // Each case is wrapped as the single field "f", since the decoder takes a set of fields
        // and not a bare value.
        const DocumentMap decoded = decodeDocumentFields(Json{{"f", parse(c.value)}});
        // A dropped field would leave nothing at index 0, so the test stops here before reading
        // it.
        ASSERT_EQ(decoded.size(), 1u) << c.value;
        EXPECT_EQ(decoded[0].second, c.expected) << c.value << " gave " << decoded[0].second.toText().toStdString();
    }
}

TEST(DocumentValues, EmptyShapesAndUnknownKindsLeaveTheFieldOut)
{
    // The bare arrayValue and mapValue lack their inner "values" and "fields" keys; with those
    // keys present but empty, they decode to an empty list or map.
    const DocumentMap decoded = decodeDocumentFields(parse(R"J({
        "list": {"arrayValue": {}}, "map": {"mapValue": {}}, "ref": {"referenceValue": "x"},
        "geo": {"geoPointValue": {"latitude": 1}}, "kept": {"stringValue": "yes"}})J"));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0].first, QStringLiteral("kept"));
}

TEST(DocumentValues, MalformedValuesFailTheWholeDecode)
{
    // Integers must arrive as strings of whole digits, and timestamps must carry an offset or Z.
    // The last entry puts a good field beside a bad one to show that no partial result comes back.
    for (const char* fields : {R"J({"a": "plain"})J", R"J({"a": {"integerValue": 42}})J", R"J({"a": {"integerValue": "4.2"}})J",
                               R"J({"a": {"timestampValue": "yesterday"}})J", R"J({"a": {"timestampValue": "2024-03-01T14:05:09"}})J",
                               R"J({"a": {"mapValue": {"fields": []}}})J", R"J({"ok": {"stringValue": "x"}, "a": {"booleanValue": "true"}})J"}) {
        EXPECT_THROW(decodeDocumentFields(parse(fields)), std::runtime_error) << fields;
    }
    EXPECT_THROW(decodeDocumentFields(parse("[]")), std::runtime_error);
}

TEST(DocumentValues, EncodingKeepsOrderAndTurnsOddListElementsIntoText)
{
    // Inside a list, null, timestamps and nested lists are written as text, while the integer
    // keeps its type.
    const DocumentMap plain{{QStringLiteral("a"), qint64(1)},
                            {QStringLiteral("b"), 1.5},
                            {QStringLiteral("c"), DocumentValue()},
                            {QStringLiteral("d"), DocumentList{DocumentValue(), qint64(2), Timestamp{5, 1'500'000},
                                                               DocumentList{}}},
                            {QStringLiteral("e"), DocumentMap{{QStringLiteral("f"), true}}},
                            {QStringLiteral("t"), Timestamp{1709301909, 123'456'789}}};
    // The J delimiter is needed: the timestamp text contains a parenthesis followed by a quote,
    // which would end a plain raw string early.
    const Json expected = parse(R"J({
        "a": {"integerValue": "1"},
        "b": {"doubleValue": 1.5},
        "c": {"nullValue": null},
        "d": {"arrayValue": {"values": [{"stringValue": "null"}, {"integerValue": "2"},
              {"stringValue": "Timestamp(seconds: 5, nanoseconds: 1500000)"}, {"stringValue": "[]"}]}},
        "e": {"mapValue": {"fields": {"f": {"booleanValue": true}}}},
        "t": {"timestampValue": "2024-03-01T14:05:09.123Z"}})J");
    EXPECT_EQ(encodeDocumentFields(plain), expected);
}

TEST(DocumentValues, WhatTheEncoderWritesReadsBackTheSame)
{
    // The list here holds no null, timestamp or nested list, as those would come back as strings.
    // The timestamp is a whole number of milliseconds for the same reason.
    const DocumentMap plain{{QStringLiteral("s"), QStringLiteral("Täxt")},
                            {QStringLiteral("n"), qint64(-3)},
                            {QStringLiteral("x"), DocumentValue()},
                            {QStringLiteral("l"), DocumentList{QStringLiteral("a"), qint64(1), 2.5, false,
                                                               DocumentMap{{QStringLiteral("z"), qint64(0)}}}},
                            {QStringLiteral("m"), DocumentMap{}},
                            {QStringLiteral("empty"), DocumentList{}},
                            {QStringLiteral("t"), Timestamp{-1, 999'000'000}}};
    EXPECT_EQ(decodeDocumentFields(encodeDocumentFields(plain)), plain);
}

TEST(Timestamps, FromDateRoundsTowardThePastAndTextFormsAreFixed)
{
    // One microsecond before the epoch falls in millisecond -1, stored as second -1 plus 999 ms;
    // the nanoseconds stay positive. Rounding toward zero would give {0, 0}.
    EXPECT_EQ(Timestamp::fromDate(fromMicrosSinceEpoch(-1)), (Timestamp{-1, 999'000'000}));
    EXPECT_EQ(Timestamp::fromDate(fromMicrosSinceEpoch(1'999)), (Timestamp{0, 1'000'000}));
    const Timestamp odd{5, 1'500'000};
    EXPECT_EQ(odd.toString(), QStringLiteral("Timestamp(seconds: 5, nanoseconds: 1500000)"));
    // 5 s and 1.5 ms is 5001.5 ms, and the half is dropped.
    EXPECT_EQ(odd.toDate().toMSecsSinceEpoch(), 5'001);
    EXPECT_EQ(qHash(Timestamp{3, 4}), qHash(Timestamp{3, 4}));
    EXPECT_NE((Timestamp{3, 4}), (Timestamp{3, 5}));
}
