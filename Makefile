# Tokenwarden: the README's commands. Each installs what it is missing first:
# run and demo only what the app needs, package its packaging tools, test and
# bench their tools as well.
.PHONY: run test demo bench build package fuzz

build:
	@scripts/setup run
	@scripts/build run

run: build
	@scripts/run

test:
	@scripts/test

demo: build
	@scripts/demo

bench:
	@scripts/setup bench
	@scripts/build bench
	@scripts/bench

package:
	@scripts/setup package
	@scripts/build run
	@scripts/package

# Each libFuzzer target for FUZZ_SECONDS (default 60) from its seed corpus.
fuzz:
	@scripts/setup fuzz
	@scripts/build fuzz
	@scripts/fuzz
