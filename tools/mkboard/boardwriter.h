// PLACEHOLDER: the board writer's interface.
#pragma once
