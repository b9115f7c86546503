# make run  — install build tools, build, and start the server on the demo data (port 2121)
# make test — install build and test tools, build, and run every test through CTest
BUILD      ?= build
DEMO       ?= $(BUILD)/demo
JOBS       ?= $(shell nproc)
BUILD_DEPS := cmake g++ ninja-build make
TEST_DEPS  := $(BUILD_DEPS) libgtest-dev googletest python3 curl lftp wget

.PHONY: run test build deps test-deps demo clean

define apt_install
	@if ! dpkg -s $(1) >/dev/null 2>&1; then \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(1); fi
endef

deps:
	$(call apt_install,$(BUILD_DEPS) libgtest-dev googletest python3)

test-deps:
	$(call apt_install,$(TEST_DEPS))

build:
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD) -j $(JOBS)

demo:
	sh demo/make-demo.sh $(DEMO)

run: deps build demo
	$(BUILD)/TesselFTPSrv -data:$(DEMO)/data

test: test-deps build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

clean:
	rm -rf $(BUILD)
