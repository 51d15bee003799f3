# Thin wrapper over CMake presets.
#   make run              build the query tool evalq (and only what it needs) and run it (build/run)
#   make xevalq           build and run the X11 query tool (on an Xvfb of its own without $DISPLAY)
#   make test             build everything and run every test
#   make test SANITIZE=1  the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   make test TSAN=1      the same with ThreadSanitizer
#   make bench            build the benchmarks
#   make https-demo       build and run the HTTPS server on a temporary folder at 127.0.0.1:8443
#   make clientui         build the user-interface client TVKClientUI and run it against a test agent peer
#                         (ARGS='--init --requests --hold 5': the peer's options)
#   make agent            build the agent TVKClient for a local deployment and run it in the foreground
#                         beside a relay stand-in serving a demo site (RELAY=host:port: a relay of one's own)
#   make clientui-demo    show the client's windows under the test peer, with a screenshot of each
#   make agent-ui-demo    (as root) the agent shows an action to a console user on an Xvfb of its own:
#                         it launches the client there, and Take, Snooze and quiet mode are clicked
#                         through, with screenshots in build/<preset>/client_ui_end_to_end
#   make install          build the programs (build/install-<preset>, no tests) and install the agent
#                         as a service: MASTHEAD=file the deployment's masthead, CERTIFICATES=folder
#                         the deployment's built-in certificates, PREFIX the root of the agent's fixed
#                         paths (/), DESTDIR a staging folder; the programs are stripped unless
#                         UNSTRIPPED=1
#   make uninstall        stop the installed agent and remove what the install put in place
PRESET := default
ifeq ($(SANITIZE),1)
PRESET := sanitize
endif
ifeq ($(TSAN),1)
PRESET := tsan
endif
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)
# Tests at once, and what else ctest is given (CI runs more tests than cores, with a load gate).
TEST_JOBS ?= $(JOBS)
CTEST_ARGS ?=

.PHONY: all setup configure build test run xevalq clientui clientui-demo agent-ui-demo https-demo agent bench clean \
        install uninstall
all: build

setup:
	@bash scripts/setup.sh

configure: setup
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

test: build
	@ctest --preset $(PRESET) -j $(TEST_JOBS) $(CTEST_ARGS)

# The query tools start at once: outside a sanitizer build they come from the quick preset (run:
# -O1, line tables, no tests), so that a fresh clone reaches the prompt in well under two minutes;
# `make test` builds the optimised tree with full debug information.
RUN_PRESET := $(if $(filter default,$(PRESET)),run,$(PRESET))
RUN_DIR := build/$(RUN_PRESET)
# The query tool and what it loads at run time, not the tests and benchmarks.
RUN_TARGETS := evalq
run: setup
	@cmake --preset $(RUN_PRESET) >/dev/null
	@cmake --build --preset $(RUN_PRESET) -j $(JOBS) --target $(RUN_TARGETS)
	@bash scripts/run.sh $(RUN_DIR) $(ARGS)

xevalq: setup
	@cmake --preset $(RUN_PRESET) >/dev/null
	@cmake --build --preset $(RUN_PRESET) -j $(JOBS) --target xevalq
	@bash scripts/run_xevalq.sh $(RUN_DIR) $(ARGS)

bench: build
	@ls $(BUILD_DIR)/bin/*_bench 2>/dev/null || echo "no benchmarks built"

clean:
	rm -rf build

clientui: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target TVKClientUI
	@python3 clientui/tests/agent_peer.py $(BUILD_DIR)/bin/TVKClientUI $(ARGS)

https-demo: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target https_demo
	@$(BUILD_DIR)/bin/https_demo $(ARGS)

# The agent trusts the local deployment that make_deployment.sh makes under the root in use.
# It is built in a folder of its own, so the test builds keep the project's test certificates.
AGENT_ROOT ?= $(CURDIR)/build/root
AGENT_BUILD := build/agent-$(PRESET)
# RELAY=host:port names a relay of one's own; otherwise the relay stand-in serves a demo site.
agent: setup
	@bash scripts/make_deployment.sh $(AGENT_ROOT)/deployment $(AGENT_ROOT)/etc/opt/TVKClient/vuzazuvede.kvmh $(RELAY)
	@cmake --preset $(PRESET) -B $(AGENT_BUILD) -DTVK_BUILT_IN_CERTIFICATES=$(AGENT_ROOT)/deployment >/dev/null
	@cmake --build $(AGENT_BUILD) -j $(JOBS) --target TVKClient TVKClientUI evalq
	@TVK_ROOT=$(AGENT_ROOT) RELAY=$(RELAY) bash scripts/run_agent.sh $(AGENT_BUILD) $(ARGS)

clientui-demo: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target TVKClientUI
	@python3 clientui/tests/demo.py $(BUILD_DIR)/bin/TVKClientUI build/clientui-demo

agent-ui-demo: configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target agent_tests TVKClientUI
	@$(BUILD_DIR)/agent/agent_tests --gtest_filter='ClientUIEndToEnd.*'
	@echo "Screenshots: $(CURDIR)/$(BUILD_DIR)/client_ui_end_to_end"

# The installed agent trusts the deployment whose certificates CERTIFICATES names (the build
# remembers the folder); the development set that builds use by default is trusted by nobody.
PREFIX ?= /
INSTALL_BUILD := build/install-$(PRESET)
install: setup
	@cmake --preset $(PRESET) -B $(INSTALL_BUILD) -DTVK_BUILD_TESTS=OFF -DTVK_BUILD_BENCHMARKS=OFF \
	  $(if $(CERTIFICATES),-DTVK_BUILT_IN_CERTIFICATES=$(abspath $(CERTIFICATES))) >/dev/null
	@cmake --build $(INSTALL_BUILD) -j $(JOBS)
	@DESTDIR=$(DESTDIR) MASTHEAD=$(if $(MASTHEAD),$(abspath $(MASTHEAD))) UNSTRIPPED=$(UNSTRIPPED) \
	  cmake --install $(INSTALL_BUILD) --prefix $(PREFIX)

uninstall:
	@DESTDIR=$(DESTDIR) bash scripts/uninstall.sh $(DESTDIR)$(PREFIX)/opt/TVKClient/install_manifest.txt
