// The web visitors' claims on their names, in the door directory beside the
// list: who may play a name, what is kept, and that the list stays as it is.

#include "highscore/name_claims.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/file_text.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kOne(64, '1'), kTwo(64, '2');

class NameClaims : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(list_, std::ios::binary) << kList;
        chmod(list_.c_str(), 0640);
    }
    CurrentTempDir dir_;
    fs::path list_ = dir_ / "kistron.scr", claims_ = dir_ / kClaimsFileName;
    const std::string kList = "Bert,3,100\r\nSmith%2C J,1,5\r\n";
};

TEST_F(NameClaims, ANameIsTheFirstBrowsersAndABoardCallersNameNone) {
    struct Step {
        const char* name;
        const std::string& hash;
        ClaimAnswer answer;
    };
    const Step steps[] = {
        {"Erika", kOne, ClaimAnswer::claimed_now},
        {"Erika", kOne, ClaimAnswer::yours},
        {"Erika", kTwo, ClaimAnswer::another},
        {"erika", kTwo, ClaimAnswer::claimed_now},  // names are matched exactly
        {"Bert", kOne, ClaimAnswer::board_name},
        {"Smith, J", kTwo, ClaimAnswer::board_name},
        {"A, B%", kTwo, ClaimAnswer::claimed_now},
        {"A, B%", kTwo, ClaimAnswer::yours},
    };
    for (const Step& step : steps) {
        ClaimResult result = claim_name(step.name, step.hash);
        EXPECT_EQ(result.answer, step.answer) << step.name << ": " << result.fault;
    }
    EXPECT_EQ(read_text(claims_), "Erika," + kOne + "\r\nerika," + kTwo + "\r\nA%2C B%," + kTwo + "\r\n");
    EXPECT_EQ(read_text(list_), kList);
    struct stat st;
    ASSERT_EQ(stat(claims_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_FALSE(fs::exists(dir_ / "kistron.claims.new"));

    // A name cut to what an entry holds is the same name.
    std::string long_name(80, 'L');
    EXPECT_EQ(claim_name(long_name, kOne).answer, ClaimAnswer::claimed_now);
    EXPECT_EQ(claim_name(long_name.substr(0, 69) + "xyz", kTwo).answer, ClaimAnswer::another);
}

TEST_F(NameClaims, ReleasingLetsTheNextBrowserClaimIt) {
    ASSERT_EQ(claim_name("Erika", kOne).answer, ClaimAnswer::claimed_now);
    ASSERT_EQ(claim_name("Fritz", kOne).answer, ClaimAnswer::claimed_now);
    bool found = false;
    EXPECT_EQ(release_claim("Erika", &found).answer, ClaimAnswer::yours);
    EXPECT_TRUE(found);
    EXPECT_EQ(release_claim("Erika", &found).answer, ClaimAnswer::yours);
    EXPECT_FALSE(found);
    std::vector<std::string> names;
    EXPECT_EQ(claimed_names(&names).answer, ClaimAnswer::yours);
    EXPECT_EQ(names, std::vector<std::string>{"Fritz"});
    EXPECT_EQ(claim_name("Erika", kTwo).answer, ClaimAnswer::claimed_now);
    EXPECT_EQ(claim_name("Erika", kOne).answer, ClaimAnswer::another);
}

TEST_F(NameClaims, AListOrAClaimsFileThatCannotBeReadRefusesEveryName) {
    // Without a list every name is free; a list that cannot be read is no
    // proof that a name is not a caller's.
    fs::remove(list_);
    EXPECT_EQ(claim_name("Erika", kOne).answer, ClaimAnswer::claimed_now);
    fs::create_directory(list_);
    ClaimResult result = claim_name("Hans", kOne);
    EXPECT_EQ(result.answer, ClaimAnswer::failed);
    EXPECT_NE(result.fault.find("kistron.scr: cannot read the list"), std::string::npos) << result.fault;
    fs::remove(list_);

    fs::remove(claims_);
    fs::create_directory(claims_);
    result = claim_name("Hans", kOne);
    EXPECT_EQ(result.answer, ClaimAnswer::failed);
    EXPECT_NE(result.fault.find("kistron.claims: "), std::string::npos) << result.fault;
}

}  // namespace
