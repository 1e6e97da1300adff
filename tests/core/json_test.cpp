/*
 * Checks that Json writes keys in the order they were added, and that jsonString gives its
 * fallback for a number.
 */
#include "core/json.h"

#include <gtest/gtest.h>

using varnhold::Json;

TEST(Json, KeepsKeyOrderAndFloats)
{
    Json j = Json::object();
    j["zeta"] = 1;
    j["alpha"] = 1500.0;
    j["name"] = QStringLiteral("Ünit");
    j["none"] = nullptr;
    EXPECT_EQ(j.dump(), R"({"zeta":1,"alpha":1500.0,"name":"Ünit","none":null})");
    EXPECT_EQ(j["name"].get<QString>(), QStringLiteral("Ünit"));
    EXPECT_EQ(varnhold::jsonString(j, "zeta", QStringLiteral("x")), QStringLiteral("x"));
}
