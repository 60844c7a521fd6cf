# Thin front end over CMake. `make run` plays the demo, `make test` runs every test.
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
SANITIZE_BUILD ?= build-asan
DEMO_DIR   ?= $(BUILD)/demo
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 20
PREFIX     ?= /usr/local

.PHONY: web serve deps-web web-test all run test deps deps-test build program assets install install-build uninstall sanitize sanitize-build fuzz fuzz-build fuzz-seeds bench strip clean

# The build and the assets: everything `make install` copies.
all: build
	@$(MAKE) --no-print-directory assets

deps:
	@scripts/deps.sh run

deps-test:
	@scripts/deps.sh test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The program and the asset tool only: what `make run` needs.
program: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target ondrelle ondrelle-tool ondrelle-capture

assets: program
	$(BUILD)/ondrelle-tool make-assets $(DEMO_DIR)

run: deps
	@$(MAKE) --no-print-directory assets
	cd $(DEMO_DIR) && $(abspath $(BUILD))/ondrelle

test: deps-test
	@cmake -S . -B $(BUILD) >/dev/null
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize
	@$(MAKE) --no-print-directory fuzz
	@$(MAKE) --no-print-directory web-test

# The README's strip: one frame of every scene, drawn offline from the built assets.
STRIP_SHOTS = 0:20 1:40 3:40 5:40 6:40 8:24
strip: assets
	mkdir -p docs && cd $(DEMO_DIR) && mkdir -p shots && $(abspath $(BUILD))/ondrelle-capture --quiet --aspect \
	  $(foreach t,$(STRIP_SHOTS),--shot $(t) shots/$(subst :,-,$(t)).png) --strip $(abspath docs/strip.png)

# The program, its tools, the assets, a desktop entry and its icon under PREFIX (DESTDIR honoured).
# Installing copies what `make` built and never builds or regenerates anything in $(BUILD) as
# root: run by sudo with nothing built for PREFIX, it stops and says to run `make` first. The
# record of what was installed is kept beside the data, so that `make uninstall` works after a
# `make clean`.
INSTALL_INPUTS = $(BUILD)/ondrelle $(BUILD)/ondrelle-tool $(BUILD)/ondrelle-capture $(BUILD)/ondrelle.desktop \
  $(DEMO_DIR)/ondrel.mo3 $(DEMO_DIR)/ondrel.dat $(DEMO_DIR)/ondrelle.png
INSTALL_RECORD = $(PREFIX)/share/ondrelle/install_manifest.txt
BUILT_PREFIX = $(shell sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' $(BUILD)/CMakeCache.txt 2>/dev/null)

install:
	@if [ "$(BUILT_PREFIX)" != "$(PREFIX)" ] || ! ls $(INSTALL_INPUTS) >/dev/null 2>&1; then \
	  if [ "$$(id -u)" = 0 ] && [ -n "$${SUDO_USER:-}" ] && [ "$$SUDO_USER" != root ]; then \
	    echo "make install: nothing built for PREFIX=$(PREFIX) in $(BUILD); run 'make PREFIX=$(PREFIX)' as $$SUDO_USER first, then 'sudo make install PREFIX=$(PREFIX)'" >&2; \
	    exit 1; \
	  fi; \
	  $(MAKE) --no-print-directory install-build; \
	fi
	DESTDIR=$(DESTDIR) cmake --install $(BUILD)
	@mv $(BUILD)/install_manifest.txt $(DESTDIR)$(INSTALL_RECORD)
	@sed -i -e '$$a\' $(DESTDIR)$(INSTALL_RECORD) && echo $(INSTALL_RECORD) >> $(DESTDIR)$(INSTALL_RECORD)

# What install takes, built for PREFIX by whoever owns the build.
install-build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@$(MAKE) --no-print-directory assets

# Removes exactly the files the install recorded (the record beside the data, or an older one in
# $(BUILD)), then the assets' folder if it is left empty.
uninstall:
	@record=$(DESTDIR)$(INSTALL_RECORD); \
	[ -f "$$record" ] || record=$(BUILD)/install_manifest.txt; \
	[ -f "$$record" ] || { echo "nothing to uninstall: no $(DESTDIR)$(INSTALL_RECORD) (nor $(BUILD)/install_manifest.txt)" >&2; exit 1; }; \
	sed 's|^|$(DESTDIR)|' "$$record" | xargs -d '\n' rm -f -- && rm -f "$$record"
	rmdir --ignore-fail-on-non-empty $(DESTDIR)$(PREFIX)/share/ondrelle 2>/dev/null || true

bench: deps-test
	@cmake -S . -B $(BUILD) >/dev/null
	@$(MAKE) --no-print-directory build
	$(BUILD)/bench/ondrelle_bench

# The program and its tools built with AddressSanitizer and UndefinedBehaviorSanitizer, no
# recovery: the whole production, the damaged-asset matrix and the program's failure messages.
# With clang, whose UBSan also checks pointer arithmetic against the bounds of arrays.
SANITIZE_FLAGS = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
$(SANITIZE_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"

sanitize-build: $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target ondrelle ondrelle-tool ondrelle-capture

sanitize: sanitize-build
	@JOBS=$(JOBS) scripts/sanitize.sh $(SANITIZE_BUILD) $(if $(wildcard $(BUILD)/ondrelle-capture),$(BUILD))

$(FUZZ_BUILD)/CMakeCache.txt:
	cmake -S . -B $(FUZZ_BUILD) -DONDRELLE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The production target's seeds: the production's own ondrel.dat and damaged copies of it.
fuzz-seeds: program
	@scripts/production_seeds.sh $(BUILD)/ondrelle-tool $(FUZZ_BUILD)/seeds/production

# Each target runs for a bounded time with the sanitizers on; a finding fails the run.
fuzz: fuzz-build fuzz-seeds
	@scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The browser version: a folder of static files that any web server can serve.
WEB_BUILD ?= build-web
WEB_SITE  ?= $(WEB_BUILD)/site
WEB_PORT  ?= 8064
web: deps-web
	@$(MAKE) --no-print-directory assets
	@JOBS=$(JOBS) scripts/web_build.sh $(WEB_BUILD) $(DEMO_DIR) $(WEB_SITE)

serve: web
	@echo "Ondrelle: http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C stops)"
	@python3 -m http.server --bind 127.0.0.1 --directory $(WEB_SITE) $(WEB_PORT) >/dev/null

deps-web:
	@scripts/deps.sh web

# The WebAssembly core and libopenmpt against the desktop's, and the page in headless Chromium.
# It needs chromium and the DevTools client of the test packages, and ondrelle-replay.
web-test: deps-test web
	cmake --build $(BUILD) -j $(JOBS) --target ondrelle-replay
	@scripts/web_test.sh $(BUILD) $(WEB_BUILD) $(WEB_SITE)

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(SANITIZE_BUILD) $(WEB_BUILD)
