"""mlp-report: summarise, compare and plot what mlp256 / mlp8 printed and what mlp-map
wrote. The command is cli.main; tools/mlp-report starts it."""
