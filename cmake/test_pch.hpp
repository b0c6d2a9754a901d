// The back end's common headers and the test framework, compiled once for every test program.
#pragma once
#include "pch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
