/*
 * Refuses enrolment for any route that does not override it, leaving the route unchanged.
 */
#include "recognizer/naming/naming_route.hpp"

std::shared_ptr<NamingRoute> NamingRoute::enrolled(const std::vector<Enrolment>& people, std::string& error) const {
  (void)people;
  // The name here is the route's --features value.
  error = "the " + entry().name + " route weighs every person against every other, so a person is added by training "
          "it again with their photos (--features embedding adds people to a saved model)";
  return nullptr;
}
