# Fits well-known data sets with R's lm and with har regression-input +
# Olsfit, on the same single-precision data, and compares every estimate,
# standard error, t value, p value, the residual standard error, R², adjusted
# R², F and its p value. The data go through write.csv exactly as a user would
# export them: row names as an unnamed first column, dotted names, factors as
# text, numeric factors, NA.
#
# Rscript check_against_r.R BINDIR WORKDIR
args <- commandArgs(trailingOnly = TRUE)
bin <- args[1]
work <- args[2]
invisible(Sys.setlocale("LC_COLLATE", "C"))  # text levels in byte order, as har codes them
options(digits = 15)

# The values as single precision holds them: what the program's input stores.
f32 <- function(x) readBin(writeBin(as.numeric(x), raw(), size = 4), "numeric", size = 4,
                           n = length(x))

run <- function(cmd, args) {
  out <- system2(cmd, args, stdout = TRUE, stderr = TRUE)
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) {
    stop(paste(c(paste(cmd, paste(args, collapse = " ")), out), collapse = "\n"))
  }
  out
}

# Largest relative difference, with an absolute floor for values near 0.
rel <- function(a, b, floor = 0) max(abs(a - b) / pmax(abs(b), floor))

failures <- 0
report <- function(name, what, err, limit) {
  ok <- is.finite(err) && err <= limit
  cat(sprintf("%-22s %-28s %9.2e %s\n", name, what, err, if (ok) "ok" else "FAIL"))
  if (!ok) failures <<- failures + 1
}

check <- function(name, data, y, categorical = character(), extra = character(),
                  rank_deficient = FALSE) {
  csv <- file.path(work, paste0(name, ".csv"))
  write.csv(data, csv)  # row names as an unnamed first column, NA as NA
  har_in <- file.path(work, paste0(name, ".har"))
  har_out <- file.path(work, paste0(name, "-out.har"))
  cat_args <- if (length(categorical) > 0) as.vector(rbind("--categorical", categorical))
  run(file.path(bin, "har"), c("regression-input", csv, "-o", har_in, "--y", y, cat_args, extra))
  old <- setwd(work)
  on.exit(setwd(old))
  run(file.path(bin, "Olsfit"), c(har_in, har_out))
  coef_csv <- file.path(work, paste0(name, "-coef.csv"))
  run(file.path(bin, "har"), c("coefficients", har_out, "--csv", "-o", coef_csv))
  smry_csv <- file.path(work, paste0(name, "-smry.csv"))
  run(file.path(bin, "har"), c("show", har_out, "SMRY", "--csv", "-o", smry_csv))
  ours <- read.csv(coef_csv, stringsAsFactors = FALSE)
  smry <- read.csv(smry_csv, stringsAsFactors = FALSE)
  s <- setNames(smry$value, smry[[1]])

  # R on the same data: complete rows, every number rounded to single.
  d <- data[complete.cases(data), , drop = FALSE]
  for (v in names(d)) {
    if (is.numeric(d[[v]])) d[[v]] <- f32(d[[v]])
  }
  for (v in categorical) d[[v]] <- factor(d[[v]])
  fit <- lm(reformulate(setdiff(names(d), y), response = y), data = d)
  sm <- summary(fit)
  fs <- sm$fstatistic

  report(name, "residual SE", rel(sqrt(s[["Vr"]]), sm$sigma), 3e-7)
  report(name, "R2", rel(s[["R2"]], sm$r.squared), 3e-7)
  report(name, "adjusted R2", rel(s[["R2a"]], sm$adj.r.squared), 3e-7)
  report(name, "F", rel(s[["F"]], fs[["value"]]), 3e-7)
  report(name, "Prob(F)", rel(s[["Prob"]], pf(fs[["value"]], fs[["numdf"]], fs[["dendf"]],
                                              lower.tail = FALSE), 1e-12), 1e-5)
  report(name, "degrees of freedom", abs(s[["Nu2"]] - fit$df.residual), 0)
  if (rank_deficient) return(invisible())
  co <- sm$coefficients
  report(name, "terms", abs(nrow(ours) - nrow(co)), 0)
  report(name, "estimates", rel(ours$estimate, co[, 1], 1e-6 * max(abs(co[, 1]))), 3e-7)
  report(name, "standard errors", rel(ours$std_error, co[, 2]), 3e-7)
  report(name, "t values", rel(ours$t_value, co[, 3], 1e-3), 3e-7)
  # The p values follow from single-precision figures whose rounding a
  # small p magnifies: checked to the four decimals the report prints.
  report(name, "p values to 4 decimals", max(abs(ours$p_value - co[, 4])), 5e-5)
  # A bound near 0 is the difference of two figures each right to single
  # precision: the error is measured against their size.
  ci <- confint(fit)
  half <- ci[, 2] - co[, 1]
  size <- abs(co[, 1]) + abs(half)
  report(name, "confidence intervals", max(abs(c(ours$conf_low - ci[, 1], ours$conf_high - ci[, 2])) /
                                           c(size, size)), 3e-7)
}

mt <- mtcars
check("mtcars_cyl", mt[, c("mpg", "cyl", "wt", "hp")], "mpg", categorical = "cyl")
check("mtcars_gear_carb", mt[, c("mpg", "wt", "gear", "carb")], "mpg",
      categorical = c("gear", "carb"))
check("iris", iris, "Sepal.Length", categorical = "Species")
check("longley", longley, "Employed")
check("swiss", swiss, "Infant.Mortality")
aq <- airquality[, c("Ozone", "Solar.R", "Wind", "Temp", "Month")]
check("airquality_na", aq, "Ozone", categorical = "Month", extra = "--drop-missing")
# A real variable constant within each level of a categorical one: the
# design is rank-deficient by nature; R drops the aliased column.
cw <- data.frame(mpg = mt$mpg, cyl = mt$cyl, cyl.size = mt$cyl / 2, wt = mt$wt)
check("rank_deficient", cw, "mpg", categorical = "cyl", rank_deficient = TRUE)

if (failures > 0) {
  cat(failures, "comparison(s) failed\n")
  quit(status = 1)
}
cat("every comparison agrees with R's lm\n")
