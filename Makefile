# Tokenwarden: the README's commands. Each installs what is missing first.
.PHONY: run test demo bench build setup

setup:
	@scripts/setup

build: setup
	@scripts/build

run: build
	@scripts/run

test:
	@scripts/test

demo: build
	@scripts/demo

bench: build
	@scripts/bench
