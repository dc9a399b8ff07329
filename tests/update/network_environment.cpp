// The headless update tests' environment: the toolkit and the transfer library set up once, and
// VOKA_UPDATE_HOST pointed at a closed loopback port.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "update_server.h"
#include "update_test_support.h"

namespace update_test {

namespace {

// The toolkit and the transfer library are set up once for the whole test program, as the
// application does on its GUI thread. VOKA_UPDATE_HOST starts at a closed loopback port,
// so no test can reach the built-in default host.
class NetworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(wxInitialize());
        ASSERT_TRUE(voka::update::InitializeNetwork());
        closed_ = std::make_unique<ClosedPort>();
        ::setenv("VOKA_UPDATE_HOST", closed_->authority().c_str(), 1);
    }
    void TearDown() override {
        closed_.reset();
        wxUninitialize();
    }

private:
    std::unique_ptr<ClosedPort> closed_;
};

const ::testing::Environment* const kNetworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);

}  // namespace

}  // namespace update_test
